// The page as the window mode shows it: every form element of the page as a real control (for an
// INPUT an edit, a check box, a radio button or a push button; for a TEXTAREA an edit of several
// lines; for a SELECT a combo box, or a list box where it takes several choices), with a label
// that names it, in a pane that scrolls when the page is long. The elements of each frame or
// inline frame that has a document stand below the page's own in a box of their own, captioned
// with the frame's place, title and address, a frame within a frame indented in its box. The
// controls are bound to the page, so the plugin reads and writes them through the page's COM
// objects, a frame's through that frame's document.
#pragma once

#include <windows.h>

#include <climits>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "page/BrowserPage.h"

namespace spxhost {

// What control an element gets, as the window mode shows it: an input by its type, a text area
// and a list by theirs.
enum class InputKind {
    Edit,
    Password,
    ReadOnly,
    CheckBox,
    Radio,
    PushButton,
    TextArea,
    ComboBox,
    ListBox
};
InputKind KindOfType(const std::wstring& type);

class PageView {
public:
    // Builds the pane as a child of `parent` with one control per form element of `page`
    // (document order, which is also the tab order), each set to the page's value, checked flag
    // or chosen options and then bound to the page. Every change a user makes is written as a
    // line {"input":"edit"|"check"|"select",...} through `emit`, with "frame":"0/2" for an
    // element of a frame, as the page's own lines name it.
    PageView(HWND parent, BrowserPage& page, HFONT font, Emit emit);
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
    // The elements with their controls' screen rectangles, visible when the control lies
    // wholly inside the pane:
    // [{"ordinal":N,"name":"…","type":"…","control":"edit"|…,"rect":[l,t,r,b],"visible":bool}],
    // an element of a frame with "frame":"0/2" after its ordinal; then the frames' boxes,
    // [{"frame":"0","caption":"…","rect":[l,t,r,b]}].
    nlohmann::ordered_json Describe() const;
    nlohmann::ordered_json DescribeFrames() const;
    // The control of the element at `ordinal` of the top document, or of the frame at `frame`,
    // or nullptr.
    HWND Control(int32_t ordinal, const std::string& frame = std::string()) const;

private:
    struct Input {
        std::string frame;  // the place of its frame, "" in the top document
        int32_t ordinal;
        std::wstring name;
        std::wstring type;
        InputKind kind;
        HWND label = nullptr;
        HWND control = nullptr;
        int width = 0;   // the control's
        int height = 0;  // the control's, for a combo box with its list open
        int rows = 1;    // how many rows of the pane it takes
        int column = 0;  // where it stands
        int row = 0;
        // A list's option values, one for each item of its control.
        std::vector<std::wstring> values;
    };

    // A frame's box: its inputs (indexes into inputs_) and the frames within it.
    struct FrameBox {
        std::string path;
        int depth = 0;  // 0 for a frame of the top document
        HWND caption = nullptr;
        mutable RECT rect{};  // in the pane, as last laid out
        std::vector<size_t> inputs;
        std::vector<FrameBox> frames;
    };

    // Makes the controls of `elements` (a document's in the page's description), bound to the
    // elements of the frame at `frame`; returns their indexes in inputs_.
    std::vector<size_t> AddInputs(const nlohmann::ordered_json& elements, const std::string& frame);
    // The boxes of the frames of `document` that have a document, with their inputs.
    std::vector<FrameBox> AddFrames(const nlohmann::ordered_json& document,
                                    const std::string& prefix, int depth);
    // Lays `boxes` out from `y` down (moving their windows when `move`); returns where the
    // last ends.
    int PlaceBoxes(const std::vector<FrameBox>& boxes, int y, bool move) const;
    // The widths of the frames' area and of a box at `depth` within it.
    int FramesWidth(int labelWidth) const;
    int BoxWidth(int depth, int labelWidth) const;
    // The width of the outermost boxes that shows every caption of `boxes` whole.
    int CaptionNeeded(const std::vector<FrameBox>& boxes) const;
    void PaintBoxes(HDC dc, const std::vector<FrameBox>& boxes) const;
    void DescribeBoxes(const std::vector<FrameBox>& boxes, nlohmann::ordered_json& list) const;
    static LRESULT CALLBACK PaneProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(int id, int code, HWND control);
    // Fills a list's control with its options, chooses those the page chose and sizes it.
    void AddOptions(Input& input, const nlohmann::ordered_json& options);
    void ScrollTo(int position);
    int MostScroll() const;  // the page's height less the pane's
    void Layout();
    int ColumnsFor(int width) const;
    // Where each input stands in `columns` columns (into `places`, when given, as column and
    // row); returns the rows of the longest column.
    int Arrange(int columns, std::vector<POINT>* places) const;
    // Sets every input's column and row for `columns` columns.
    void Place(int columns);
    // The size of the page laid out in `columns` with labels `labelWidth` wide.
    SIZE SizeOf(int columns, int labelWidth) const;
    int ColumnWidth() const { return labelWidth_ + controlWidth_ + kColumnGapWidth; }

    BrowserPage& page_;
    Emit emit_;
    HFONT font_;
    HWND pane_ = nullptr;
    std::vector<Input> inputs_;
    size_t topInputs_ = 0;  // the top document's inputs, the first of inputs_
    std::vector<FrameBox> frames_;
    int depths_ = 0;  // of the frames' boxes: 1 when no frame has frames
    int captionNeeded_ = 0;
    static constexpr int kColumnGapWidth = 24;
    int labelNeeded_ = 0;   // the widest label and the gap after it, within bounds
    int labelWidth_ = 0;    // the label and the gap after it, as laid out
    int controlWidth_ = 0;  // the widest control
    int columns_ = 1;
    int scroll_ = 0;        // pixels scrolled down
    bool building_ = true;  // no transcript lines for the values the view sets up itself
};

}  // namespace spxhost
