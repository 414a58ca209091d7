// The page as the window mode shows it: every INPUT element of the page as a real control (an
// edit, a check box, a radio button or a push button), with a label that names it, in a pane
// that scrolls when the page is long. The controls are bound to the page, so the plugin reads
// and writes them through the page's COM objects.
#pragma once

#include <windows.h>

#include <climits>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "page/Page.h"

namespace spxhost {

// What control an input type gets, as the window mode shows it.
enum class InputKind { Edit, Password, ReadOnly, CheckBox, Radio, PushButton };
InputKind KindOfType(const std::wstring& type);

class PageView {
public:
    // Builds the pane as a child of `parent` with one control per INPUT element of `page`
    // (document order, which is also the tab order), each set to the page's value and checked
    // flag and then bound to the page. Every change a user makes is written as a line
    // {"input":"edit"|"check",...} through `emit`.
    PageView(HWND parent, Page& page, HFONT font, Emit emit);
    // Unbinds the controls (the page keeps their last state) and destroys the pane.
    ~PageView();
    PageView(const PageView&) = delete;
    PageView& operator=(const PageView&) = delete;

    HWND Window() const { return pane_; }
    // The size that shows every control without scrolling, in two columns when the page has
    // many inputs and they fit in `width`, else in one.
    SIZE ContentSize(int width = INT_MAX) const;
    // Places the pane in its parent's client area, lays the controls out in as many columns as
    // fit its width (one column narrower than the pane shortens its labels, which end in an
    // ellipsis) and sets the scroll range; the scroll bar shows only when the page is taller
    // than the pane.
    void Move(const RECT& rect);
    // The inputs with their controls' screen rectangles, visible when the control lies wholly
    // inside the pane:
    // [{"ordinal":N,"name":"…","type":"…","control":"edit"|…,"rect":[l,t,r,b],"visible":bool}].
    nlohmann::ordered_json Describe() const;
    // The control of the input at `ordinal`, or nullptr.
    HWND Control(int32_t ordinal) const;

private:
    struct Input {
        int32_t ordinal;
        std::wstring name;
        std::wstring type;
        InputKind kind;
        HWND label = nullptr;
        HWND control = nullptr;
        int width = 0;  // the control's
    };

    static LRESULT CALLBACK PaneProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(int id, int code, HWND control);
    void ScrollTo(int position);
    int MostScroll() const;  // the page's height less the pane's
    void Layout();
    int ColumnsFor(int width) const;
    // The size of the page laid out in `columns` with labels `labelWidth` wide.
    SIZE SizeOf(int columns, int labelWidth) const;
    int ColumnWidth() const { return labelWidth_ + controlWidth_ + kColumnGapWidth; }

    Page& page_;
    Emit emit_;
    HFONT font_;
    HWND pane_ = nullptr;
    std::vector<Input> inputs_;
    static constexpr int kColumnGapWidth = 24;
    int labelNeeded_ = 0;   // the widest label and the gap after it, within bounds
    int labelWidth_ = 0;    // the label and the gap after it, as laid out
    int controlWidth_ = 0;  // the widest control
    int columns_ = 1;
    int rows_ = 0;
    int scroll_ = 0;        // pixels scrolled down
    bool building_ = true;  // no transcript lines for the values the view sets up itself
};

}  // namespace spxhost
