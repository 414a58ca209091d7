// The host's window mode: a top-level window with the page's inputs as real controls and a strip
// in which the plugin's panel lives. The host plays its part as the browser host does: it creates
// and sizes the panel, runs a message loop that passes every message to PreTranslateHostMessage
// and calls RunIdle when idle, opens the plugin's menu on a right click in the strip, and shows
// the plugin's messages as real message boxes.
//
// Besides the lines of the host records' services, the window writes what a script driving it
// needs to know, with screen rectangles [l,t,r,b]:
//   {"window":"ready"|"layout","rect":…,"caption":…,"heading":…,"page":…,"strip":…,
//    "panel":{"rect":…,"buttons":[…]}|null,"inputs":[…],"frames":[…]}
//                                                    the window is up (or was resized): the
//                                                    caption is where the title bar's text goes,
//                                                    the heading the page's title, the page the
//                                                    view of its inputs, the frames their boxes
//                                                    (PageView::Describe)
//   {"window":"message-box","flags":N,"text":"…","rect":…,"buttons":[{"id":N,"text":"…","rect":…}]}
//                                                    a message box is up and waiting (the steps
//                                                    of --during-message for it run then, their
//                                                    panel steps on the strip's panel)
//   {"window":"menu-open","x":X,"y":Y} {"window":"menu","rect":…,"items":[…]}
//   {"window":"menu-closed","result":N}               the plugin's menu asked for, up, gone
//   {"window":"destroy-panel","result":N}             the window is closing
#pragma once

#include <windows.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "Host.h"
#include "PageView.h"
#include "win/Unique.h"

namespace spxhost {

class WindowHost {
public:
    // Takes over the current host record's Query codes 9 and 18 (answered from `page`, whose
    // inputs the window shows) and its ShowMessage; code 19 stays the host's. One at a time.
    WindowHost(Host& host, BrowserPage& page, Emit emit);
    ~WindowHost();
    WindowHost(const WindowHost&) = delete;
    WindowHost& operator=(const WindowHost&) = delete;

    // Opens the window and has the plugin create its panel in the strip. False when the window
    // cannot be made.
    bool Open();
    // The message loop, until the window is closed (the panel is destroyed first).
    void Run();

private:
    static int __stdcall QuerySlot(int code, void* arg, void* out);
    static int __stdcall ShowMessageSlot(const char* text, unsigned flags);
    static LRESULT CALLBACK MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK StripProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMain(UINT message, WPARAM wParam, LPARAM lParam);

    int OnQuery(int code, void* arg, void* out);
    int OnShowMessage(const char* text, unsigned flags);
    void Layout();
    void ShowMenuAt(int x, int y);
    void ReportBox();
    // The box timer: finds the box that is up, reports it and runs its --during-message steps.
    void OnBoxTimer();
    // The plugin's panel while its window exists, or nullptr.
    HWND Panel() const;
    void ReportMenu();
    void Close();
    nlohmann::ordered_json LayoutLine(const char* what) const;

    Host& host_;
    BrowserPage& page_;
    Emit emit_;
    int(__stdcall* hostQuery_)(int, void*, void*) = nullptr;
    int(__stdcall* hostShowMessage_)(const char*, unsigned) = nullptr;
    ew::win::UniqueHFont font_;
    ew::win::UniqueHFont titleFont_;
    HWND main_ = nullptr;
    HWND title_ = nullptr;
    HWND url_ = nullptr;
    HWND strip_ = nullptr;
    HWND stripCaption_ = nullptr;
    std::unique_ptr<PageView> view_;
    // The message box that is up, the last one of those open: steps run inside a message may
    // open another over it. Each box is reported once.
    struct Box {
        std::string text;
        unsigned flags = 0;
        int number = 0;         // in the run, for --during-message
        HWND window = nullptr;  // once it has been found and reported
        Box* under = nullptr;
    };
    Box* box_ = nullptr;
    bool menuReported_ = false;
};

}  // namespace spxhost
