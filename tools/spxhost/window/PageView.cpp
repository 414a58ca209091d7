#include "PageView.h"

#include <algorithm>

#include "Text.h"
#include "page/LiveInput.h"
#include "page/PageTesting.h"
#include "page/Utf8.h"

namespace spxhost {
namespace {

using nlohmann::ordered_json;

constexpr wchar_t kPaneClass[] = L"SpxHostPage";
constexpr int kMargin = 12;
constexpr int kRowHeight = 30;
constexpr int kControlHeight = 22;
// The label column and the controls are as wide as their texts need, within these bounds: a
// name of a real page can be longer than any screen, and is then cut with an ellipsis.
constexpr int kLabelWidth = 160;
constexpr int kMaxLabelWidth = 440;
constexpr int kLabelGap = 8;
constexpr int kControlWidth = 190;
constexpr int kMaxControlWidth = 380;
constexpr int kPushButtonWidth = 120;

// One column holds this many rows before a second one starts.
constexpr int kRowsBeforeSecondColumn = 12;
// A text area takes this many rows; a list box as many as its options, up to the most.
constexpr int kTextAreaRows = 3;
constexpr int kMostListRows = 4;
// A combo box's list shows this many options before it scrolls.
constexpr int kComboItemsShown = 8;
constexpr int kFirstId = 1000;
// A frame's box: the space above it, its caption's row, the margin of its inputs inside it and
// below them, and how far a frame within it is indented on each side.
constexpr int kBoxGap = 8;
constexpr int kCaptionHeight = 22;
constexpr int kBoxInset = 12;
constexpr int kBoxBottom = 6;
constexpr int kBoxIndent = 16;

// Lowers only A to Z, so the result does not depend on the locale: "CheckBox" becomes "checkbox",
// and a letter outside ASCII stays as it is.
std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

std::wstring JsonText(const ordered_json& value) { return DescribedText(value); }

const char* KindName(InputKind kind) {
    switch (kind) {
        case InputKind::Edit:
            return "edit";
        case InputKind::Password:
            return "password";
        case InputKind::ReadOnly:
            return "read-only";
        case InputKind::CheckBox:
            return "checkbox";
        case InputKind::Radio:
            return "radio";
        case InputKind::PushButton:
            return "button";
        case InputKind::TextArea:
            return "textarea";
        case InputKind::ComboBox:
            return "combobox";
        case InputKind::ListBox:
            return "listbox";
    }
    return "edit";
}

// Why each control looks the way it does: a password is masked, a hidden input is there for the
// plugin but not for typing, a submit button shows its value as its caption.
HWND MakeControl(HWND pane, InputKind kind, const std::wstring& value, int id) {
    const wchar_t* cls = L"EDIT";
    DWORD style = WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    DWORD exStyle = 0;
    switch (kind) {
        case InputKind::Edit:
        case InputKind::Password:
        case InputKind::ReadOnly:
            exStyle = WS_EX_CLIENTEDGE;
            // Without automatic scrolling an edit control takes no more text than fits its width.
            style |= ES_AUTOHSCROLL;
            if (kind == InputKind::Password) style |= ES_PASSWORD;
            if (kind == InputKind::ReadOnly) style |= ES_READONLY;
            break;
        case InputKind::CheckBox:
            cls = L"BUTTON";
            style |= BS_AUTOCHECKBOX;
            break;
        case InputKind::Radio:
            // Not an automatic radio button: the group is the inputs of one name, wherever they
            // stand, so the view checks and unchecks them itself.
            cls = L"BUTTON";
            style |= BS_RADIOBUTTON;
            break;
        case InputKind::PushButton:
            cls = L"BUTTON";
            style |= BS_PUSHBUTTON;
            break;
        case InputKind::TextArea:
            exStyle = WS_EX_CLIENTEDGE;
            // ES_WANTRETURN makes Enter start a new line even where dialog key handling would give
            // it to the default button.
            style |= ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL;
            break;
        case InputKind::ComboBox:
            // A list of one choice is a drop-down whose items cannot be typed over.
            cls = L"COMBOBOX";
            style |= CBS_DROPDOWNLIST | WS_VSCROLL;
            break;
        case InputKind::ListBox:
            // Each click adds or takes away one choice, as a click with Ctrl does in a browser.
            cls = L"LISTBOX";
            exStyle = WS_EX_CLIENTEDGE;
            // LBS_NOTIFY is what makes the box send the LBN_SELCHANGE that OnCommand waits for.
            // LBS_NOINTEGRALHEIGHT keeps the height that AddOptions works out; otherwise Windows
            // would trim it to whole items.
            style |= LBS_MULTIPLESEL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL;
            break;
    }
    // Position and size are provisional, as Layout sets both. For a child window the menu argument
    // carries the control's id, which comes back in WM_COMMAND.
    return CreateWindowExW(exStyle, cls, value.c_str(), style, 0, 0, kControlWidth, kControlHeight,
                           pane, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
                           GetModuleHandleW(nullptr), nullptr);
}

// A frame's caption stands over its box's top edge, indented, with a gap on each side.
constexpr int kCaptionIndent = 8;
constexpr int kCaptionPad = 4;
constexpr int kCaptionRoom = 2 * kCaptionIndent + 2 * kCaptionPad;

// The width of `window`'s text in `font`.
int TextWidth(HWND window, HFONT font) {
    const std::wstring text = WindowText(window);
    HDC dc = GetDC(window);
    // The DC does not come with the font that WM_SETFONT gave the control, so the font is selected
    // here for measuring. The old one goes back before the DC is released.
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(window, dc);
    return size.cx;
}

// What a control's caption needs around it: a push button's frame and margins, a check box's or
// a radio button's box and the gap after it.
int CaptionRoom(InputKind kind) {
    switch (kind) {
        case InputKind::PushButton:
            // With an edge of 2 pixels this is 4 * 2 + 16 = 24.
            return 4 * GetSystemMetrics(SM_CXEDGE) + 16;
        case InputKind::CheckBox:
        case InputKind::Radio:
            return GetSystemMetrics(SM_CXMENUCHECK) + 3 * GetSystemMetrics(SM_CXEDGE) + 8;
        default:
            return 0;
    }
}

}  // namespace

// The comparison ignores ASCII case. A type that matches nothing here, the empty one included,
// becomes a plain edit field, as a browser treats an unknown input type.
InputKind KindOfType(const std::wstring& type) {
    const std::wstring t = Lower(type);
    if (t == L"checkbox") return InputKind::CheckBox;
    if (t == L"radio") return InputKind::Radio;
    if (t == L"password") return InputKind::Password;
    if (t == L"hidden") return InputKind::ReadOnly;
    if (t == L"submit" || t == L"reset" || t == L"button" || t == L"image") {
        return InputKind::PushButton;
    }
    if (t == L"textarea") return InputKind::TextArea;
    if (t == L"select-one") return InputKind::ComboBox;
    if (t == L"select-multiple") return InputKind::ListBox;
    return InputKind::Edit;
}

PageView::PageView(HWND parent, BrowserPage& page, HFONT font, Emit emit)
    : page_(page), emit_(std::move(emit)), font_(font) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = PaneProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kPaneClass;
    RegisterClassW(&wc);  // fails harmlessly when it is registered already
    pane_ = CreateWindowExW(WS_EX_CONTROLPARENT, kPaneClass, L"",
                            WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_CLIPCHILDREN, 0, 0, 0, 0,
                            parent, nullptr, GetModuleHandleW(nullptr), this);

    const ordered_json description = DescribePage(page_);
    topInputs_ = AddInputs(description["elements"], "").size();
    frames_ = AddFrames(description, "", 0);
    // Every label and caption whole, where the bounds allow.
    labelNeeded_ = kLabelWidth;
    controlWidth_ = kControlWidth;
    for (Input& input : inputs_) {
        labelNeeded_ = std::max(labelNeeded_, TextWidth(input.label, font_) + kLabelGap);
        if (input.kind == InputKind::PushButton) {
            input.width = std::clamp(TextWidth(input.control, font_) + CaptionRoom(input.kind),
                                     kPushButtonWidth, kMaxControlWidth);
        } else if (input.kind == InputKind::CheckBox || input.kind == InputKind::Radio) {
            input.width = std::clamp(TextWidth(input.control, font_) + CaptionRoom(input.kind),
                                     kControlWidth, kMaxControlWidth);
        } else {
            input.width = kControlWidth;
        }
        controlWidth_ = std::max(controlWidth_, input.width);
    }
    labelNeeded_ = std::min(labelNeeded_, kMaxLabelWidth);
    captionNeeded_ = CaptionNeeded(frames_);
    labelWidth_ = labelNeeded_;
    Place(ColumnsFor(INT_MAX));
    Layout();
    building_ = false;
}

std::vector<size_t> PageView::AddInputs(const ordered_json& elements, const std::string& frame) {
    // A list's options follow it in the all-collection, so each takes an ordinal of its own.
    int32_t ordinal = 0;
    std::vector<size_t> added;
    if (!elements.is_array()) return added;
    for (size_t i = 0; i < elements.size(); ++i, ++ordinal) {
        const ordered_json& e = elements[i];
        if (!e.is_object()) continue;
        const std::wstring tag = Lower(JsonText(e["tag"]));
        Input input;
        input.frame = frame;
        input.ordinal = ordinal;
        input.name = JsonText(e["name"]);
        // An element without the view of its kind is one that the plugin cannot reach.
        const auto reachable = [&e](const char* view) {
            return !e.contains(view) || e[view].get<bool>();
        };
        if (tag == L"textarea") {
            if (!reachable("textAreaView")) continue;
            input.type = L"textarea";
        } else if (tag == L"select") {
            ordinal += static_cast<int32_t>(e["options"].size());
            if (!reachable("selectView")) continue;
            input.type = e["multiple"].get<bool>() ? L"select-multiple" : L"select-one";
        } else if (tag == L"input") {
            if (!reachable("inputView")) continue;
            input.type = JsonText(e["type"]);
        } else {
            continue;
        }
        input.kind = KindOfType(input.type);
        const bool list = input.kind == InputKind::ComboBox || input.kind == InputKind::ListBox;
        const int id = kFirstId + static_cast<int>(inputs_.size());
        const std::wstring value = list ? std::wstring() : JsonText(e["value"]);
        const std::wstring shown =
            (input.kind == InputKind::CheckBox || input.kind == InputKind::Radio)
                ? L"value: " + value
                : value;
        std::wstring label = std::to_wstring(input.ordinal) + L"  " +
                             (input.name.empty() ? std::wstring(L"(unnamed)") : input.name) +
                             L"  [" + (input.type.empty() ? L"text" : input.type) + L"]";
        input.label = CreateWindowExW(
            0, L"STATIC", label.c_str(),
            WS_CHILD | WS_VISIBLE | SS_LEFT | SS_ENDELLIPSIS | SS_NOPREFIX, 0, 0,
            kLabelWidth - kLabelGap, 18, pane_, nullptr, GetModuleHandleW(nullptr), nullptr);
        input.control = MakeControl(pane_, input.kind, shown, id);
        for (HWND w : {input.label, input.control}) {
            SendMessageW(w, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        }
        input.height = kControlHeight;
        LiveInput live;
        if (input.kind == InputKind::CheckBox || input.kind == InputKind::Radio) {
            // The value stays the page's (the value attribute); the box holds the checked flag.
            SendMessageW(input.control, BM_SETCHECK,
                         e["checked"].get<bool>() ? BST_CHECKED : BST_UNCHECKED, 0);
            live.checkWindow = input.control;
        } else if (list) {
            AddOptions(input, e["options"]);
            live.listWindow = input.control;
        } else {
            live.valueWindow = input.control;
            if (input.kind == InputKind::TextArea) {
                input.rows = kTextAreaRows;
                input.height = kTextAreaRows * kRowHeight - (kRowHeight - kControlHeight);
            }
        }
        BindLiveInput(page_, frame, input.ordinal, live);
        added.push_back(inputs_.size());
        inputs_.push_back(std::move(input));
    }
    return added;
}

std::vector<PageView::FrameBox> PageView::AddFrames(const ordered_json& document,
                                                    const std::string& prefix, int depth) {
    std::vector<FrameBox> boxes;
    const auto frames = document.find("frames");
    if (frames == document.end() || !frames->is_array()) return boxes;
    for (size_t i = 0; i < frames->size(); ++i) {
        const ordered_json& f = (*frames)[i];
        // A frame of another site or one without a document has nothing the plugin can reach.
        if (!f.is_object() || f.value("denied", false) || !f.contains("elements")) continue;
        FrameBox box;
        box.path = prefix + std::to_string(i);
        box.depth = depth;
        depths_ = std::max(depths_, depth + 1);
        const std::wstring caption = L"frame " + Utf8ToUtf16(box.path) + L": " +
                                     JsonText(f.value("title", ordered_json())) + L"  " +
                                     JsonText(f.value("url", ordered_json()));
        // The pane draws the box's edge itself (a group box control leaves its inside unpainted
        // where the pane clips its children); the caption is a label over the edge's top.
        box.caption = CreateWindowExW(0, L"STATIC", caption.c_str(),
                                      WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0,
                                      pane_, nullptr, GetModuleHandleW(nullptr), nullptr);
        SendMessageW(box.caption, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        box.inputs = AddInputs(f["elements"], box.path);
        box.frames = AddFrames(f, box.path + "/", depth + 1);
        boxes.push_back(std::move(box));
    }
    return boxes;
}

// Fills a list's control and keeps input.values parallel to its items: the value at index i
// belongs to item i, which OnCommand relies on when it reports the choice. Also sets the height,
// and for a list box the number of rows it takes.
void PageView::AddOptions(Input& input, const ordered_json& options) {
    const bool combo = input.kind == InputKind::ComboBox;
    for (const ordered_json& option : options) {
        if (option.contains("tag")) continue;  // an element inside the list, no option
        const std::wstring text = JsonText(option["text"]);
        SendMessageW(input.control, combo ? CB_ADDSTRING : LB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(text.c_str()));
        // The index of the string just added: neither control has a sorting style, so each string
        // goes to the end, and skipped elements add neither an item nor a value.
        const WPARAM item = input.values.size();
        if (option["selected"].get<bool>()) {
            if (combo) {
                // Each call replaces the choice before it, so the last selected option wins in a
                // combo box. LB_SETSEL below adds to the choice, and takes the index in the other
                // parameter.
                SendMessageW(input.control, CB_SETCURSEL, item, 0);
            } else {
                SendMessageW(input.control, LB_SETSEL, TRUE, static_cast<LPARAM>(item));
            }
        }
        input.values.push_back(JsonText(option["value"]));
    }
    const int items = static_cast<int>(input.values.size());
    if (combo) {
        // A combo box's height is that of its open list.
        const int item = static_cast<int>(SendMessageW(input.control, CB_GETITEMHEIGHT, 0, 0));
        // With items 16 high and 20 options this is 22 + 8 * 16 + 2 = 152. The rows are left
        // alone, because the closed box fits in one and the open list drops over what is below.
        input.height = kControlHeight + std::clamp(items, 1, kComboItemsShown) * item + 2;
    } else {
        const int item = static_cast<int>(SendMessageW(input.control, LB_GETITEMHEIGHT, 0, 0));
        const int edges = 2 * GetSystemMetrics(SM_CYEDGE);
        // With three items 16 high and edges of 2 the box is 3 * 16 + 4 = 52 high. The rows are
        // that height plus the gap of 8, divided by 30 and rounded up: 60 gives exactly 2, and 61
        // would give 3.
        input.height = std::clamp(items, 2, kMostListRows) * item + edges;
        input.rows =
            std::max(1, (input.height + kRowHeight - kControlHeight + kRowHeight - 1) / kRowHeight);
    }
}

PageView::~PageView() {
    for (const Input& input : inputs_) {
        BindLiveInput(page_, input.frame, input.ordinal, LiveInput{});
    }
    if (IsWindow(pane_)) {
        SetWindowLongPtrW(pane_, GWLP_USERDATA, 0);
        DestroyWindow(pane_);
    }
}

// Two columns need both more than 12 rows in a single one and a width that holds two with labels
// at their full needed width.
int PageView::ColumnsFor(int width) const {
    const bool many = Arrange(1, nullptr) > kRowsBeforeSecondColumn;
    return many && SizeOf(2, labelNeeded_).cx <= width ? 2 : 1;
}

// A long page takes two columns, each about half of the rows.
int PageView::Arrange(int columns, std::vector<POINT>* places) const {
    int total = 0;
    for (size_t i = 0; i < topInputs_; ++i) total += inputs_[i].rows;
    const int half = (total + columns - 1) / columns;
    int row = 0, column = 0, rows = 0;
    for (size_t i = 0; i < topInputs_; ++i) {
        const Input& input = inputs_[i];
        if (column + 1 < columns && row > 0 && row + input.rows > half) {
            ++column;
            row = 0;
        }
        if (places) places->push_back(POINT{column, row});
        row += input.rows;
        rows = std::max(rows, row);
    }
    return rows;
}

void PageView::Place(int columns) {
    std::vector<POINT> places;
    columns_ = columns;
    Arrange(columns, &places);
    for (size_t i = 0; i < topInputs_; ++i) {
        inputs_[i].column = places[i].x;
        inputs_[i].row = places[i].y;
    }
}

SIZE PageView::SizeOf(int columns, int labelWidth) const {
    const int rows = Arrange(columns, nullptr);
    const int width = std::max(
        2 * kMargin + columns * (labelWidth + controlWidth_) + (columns - 1) * kColumnGapWidth,
        FramesWidth(labelWidth));
    // A page whose inputs all lie in its frames shows no empty row above them.
    const int top = kMargin + (rows > 0 || frames_.empty() ? std::max(rows, 1) * kRowHeight : 0);
    // Room for the scroll bar whether it shows or not, so that its coming and going never
    // changes the layout.
    return SIZE{width + GetSystemMetrics(SM_CXVSCROLL), PlaceBoxes(frames_, top, false) + kMargin};
}

// The outermost boxes are as wide as the deepest one's inputs need, or its caption, whole;
// each box within another is narrower by its indent on both sides.
int PageView::BoxWidth(int depth, int labelWidth) const {
    const int outer =
        std::max(2 * kBoxInset + labelWidth + controlWidth_ + 2 * kBoxIndent * (depths_ - 1),
                 captionNeeded_);
    return outer - 2 * kBoxIndent * depth;
}

int PageView::CaptionNeeded(const std::vector<FrameBox>& boxes) const {
    int most = 0;
    for (const FrameBox& box : boxes) {
        most = std::max({most,
                         TextWidth(box.caption, font_) + kCaptionRoom + 2 * kBoxIndent * box.depth,
                         CaptionNeeded(box.frames)});
    }
    return most;
}

int PageView::FramesWidth(int labelWidth) const {
    return frames_.empty() ? 0 : 2 * kMargin + BoxWidth(0, labelWidth);
}

// Each box below the one before, its inputs in one column under its caption, then the boxes of
// the frames within it, indented, and its own edge below them all.
int PageView::PlaceBoxes(const std::vector<FrameBox>& boxes, int y, bool move) const {
    for (const FrameBox& box : boxes) {
        const int top = y + kBoxGap;
        const int x = kMargin + box.depth * kBoxIndent;
        y = top + kCaptionHeight;
        for (size_t i : box.inputs) {
            const Input& input = inputs_[i];
            if (move) {
                MoveWindow(input.label, x + kBoxInset, y - scroll_ + 3, labelWidth_ - kLabelGap, 18,
                           TRUE);
                MoveWindow(input.control, x + kBoxInset + labelWidth_, y - scroll_, input.width,
                           input.height, TRUE);
            }
            y += input.rows * kRowHeight;
        }
        y = PlaceBoxes(box.frames, y, move) + kBoxBottom;
        if (move) {
            box.rect = RECT{x, top - scroll_, x + BoxWidth(box.depth, labelWidth_), y - scroll_};
            MoveWindow(box.caption, x + kCaptionIndent, top - scroll_,
                       TextWidth(box.caption, font_) + 2 * kCaptionPad, kCaptionHeight - 4, TRUE);
        }
    }
    return y;
}

SIZE PageView::ContentSize(int width) const { return SizeOf(ColumnsFor(width), labelNeeded_); }

// The order matters: the columns decide the label width, both decide the content's height, that
// height sets the scroll range, and Layout needs all of them.
void PageView::Move(const RECT& rect) {
    const int width = rect.right - rect.left;
    MoveWindow(pane_, rect.left, rect.top, width, rect.bottom - rect.top, TRUE);
    Place(ColumnsFor(width));
    labelWidth_ = labelNeeded_;
    if (columns_ == 1) {
        // A single column gives its labels what the controls leave. If the rest needs 231, a width
        // of 500 leaves 269 for the labels, kept between 160 and labelNeeded_. The bounds cannot
        // cross, as labelNeeded_ starts at 160 and only grows before its cap of 440.
        labelWidth_ =
            std::clamp(width - static_cast<int>(SizeOf(1, 0).cx), kLabelWidth, labelNeeded_);
    }
    RECT client;
    GetClientRect(pane_, &client);
    // No SIF_DISABLENOSCROLL: a bar with nothing to scroll would show no thumb.
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE;
    si.nMin = 0;
    // The range includes its maximum, hence the 1 taken off. Windows then lets the thumb go as far
    // as the content's height less the page, the same limit as MostScroll.
    si.nMax = SizeOf(columns_, labelWidth_).cy - 1;
    si.nPage = static_cast<UINT>(client.bottom);
    SetScrollInfo(pane_, SB_VERT, &si, TRUE);
    // A pane that grew may have less to scroll than before. This does not go through ScrollTo,
    // which returns early when the position is unchanged, while the controls need a new layout
    // here in any case.
    scroll_ = std::clamp(scroll_, 0, MostScroll());
    SetScrollPos(pane_, SB_VERT, scroll_, TRUE);
    Layout();
    InvalidateRect(pane_, nullptr, TRUE);
}

// Content 234 high in a pane 200 high can scroll by 34; content that fits gives 0.
int PageView::MostScroll() const {
    RECT client;
    GetClientRect(pane_, &client);
    return std::max(0, static_cast<int>(SizeOf(columns_, labelWidth_).cy - client.bottom));
}

// Takes any position, also one outside the range, so callers need not check theirs.
void PageView::ScrollTo(int position) {
    position = std::clamp(position, 0, MostScroll());
    if (position == scroll_) return;
    scroll_ = position;
    SetScrollPos(pane_, SB_VERT, scroll_, TRUE);
    Layout();
    InvalidateRect(pane_, nullptr, TRUE);
}

void PageView::Layout() {
    for (size_t i = 0; i < topInputs_; ++i) {
        const Input& input = inputs_[i];
        const int x = kMargin + input.column * ColumnWidth();
        const int y = kMargin + input.row * kRowHeight - scroll_;
        MoveWindow(input.label, x, y + 3, labelWidth_ - kLabelGap, 18, TRUE);
        MoveWindow(input.control, x + labelWidth_, y, input.width, input.height, TRUE);
    }
    const int rows = Arrange(columns_, nullptr);
    PlaceBoxes(frames_,
               kMargin + (rows > 0 || frames_.empty() ? std::max(rows, 1) * kRowHeight : 0), true);
}

ordered_json PageView::Describe() const {
    RECT view;
    GetClientRect(pane_, &view);
    MapWindowPoints(pane_, nullptr, reinterpret_cast<POINT*>(&view), 2);
    ordered_json list = ordered_json::array();
    for (const Input& input : inputs_) {
        RECT r;
        GetWindowRect(input.control, &r);
        const bool visible = r.top >= view.top && r.bottom <= view.bottom && r.left >= view.left &&
                             r.right <= view.right;
        ordered_json line{{"ordinal", input.ordinal}};
        if (!input.frame.empty()) line["frame"] = input.frame;
        line["name"] = Utf16ToUtf8(input.name);
        line["type"] = Utf16ToUtf8(input.type);
        line["control"] = KindName(input.kind);
        line["rect"] = RectJson(r);
        line["visible"] = visible;
        list.push_back(std::move(line));
    }
    return list;
}

ordered_json PageView::DescribeFrames() const {
    ordered_json list = ordered_json::array();
    DescribeBoxes(frames_, list);
    return list;
}

void PageView::DescribeBoxes(const std::vector<FrameBox>& boxes, ordered_json& list) const {
    for (const FrameBox& box : boxes) {
        RECT r = box.rect;
        MapWindowPoints(pane_, nullptr, reinterpret_cast<POINT*>(&r), 2);
        list.push_back(ordered_json{{"frame", box.path},
                                    {"caption", Utf16ToUtf8(WindowText(box.caption))},
                                    {"rect", RectJson(r)}});
        DescribeBoxes(box.frames, list);
    }
}

HWND PageView::Control(int32_t ordinal, const std::string& frame) const {
    for (const Input& input : inputs_) {
        if (input.ordinal == ordinal && input.frame == frame) return input.control;
    }
    return nullptr;
}

void PageView::OnCommand(int id, int code, HWND control) {
    const int index = id - kFirstId;
    if (building_ || index < 0 || index >= static_cast<int>(inputs_.size())) return;
    const Input& input = inputs_[static_cast<size_t>(index)];
    if (input.control != control) return;
    // A line about an input: its ordinal, its frame's place when it lies in a frame, its name.
    auto about = [](const Input& in, const char* what) {
        ordered_json line{{"input", what}, {"ordinal", in.ordinal}};
        if (!in.frame.empty()) line["frame"] = in.frame;
        line["name"] = Utf16ToUtf8(in.name);
        return line;
    };
    auto checkLine = [this, &about](const Input& in) {
        const bool checked = SendMessageW(in.control, BM_GETCHECK, 0, 0) == BST_CHECKED;
        ordered_json line = about(in, "check");
        line["checked"] = checked;
        emit_(line);
    };
    // The values of the options chosen in a list's control.
    auto selectLine = [this, &about](const Input& in) {
        ordered_json chosen = ordered_json::array();
        for (size_t i = 0; i < in.values.size(); ++i) {
            const bool on =
                in.kind == InputKind::ComboBox
                    ? SendMessageW(in.control, CB_GETCURSEL, 0, 0) == static_cast<LRESULT>(i)
                    : SendMessageW(in.control, LB_GETSEL, i, 0) > 0;
            if (on) chosen.push_back(Utf16ToUtf8(in.values[i]));
        }
        ordered_json line = about(in, "select");
        line["chosen"] = std::move(chosen);
        emit_(line);
    };
    // An edit of several lines erases only the lines that a change or a scroll touched, each of
    // the line height it reckons; the glyphs of the CJK face reach below that, so a deleted line
    // left its lowest pixels on the screen. The whole control is drawn afresh instead.
    if (input.kind == InputKind::TextArea && (code == EN_CHANGE || code == EN_VSCROLL)) {
        InvalidateRect(control, nullptr, TRUE);
    }
    switch (input.kind) {
        case InputKind::Edit:
        case InputKind::Password:
        case InputKind::ReadOnly:
        case InputKind::PushButton:
        case InputKind::TextArea:
            if (code == EN_CHANGE) {
                ordered_json line = about(input, "edit");
                line["text"] = Utf16ToUtf8(WindowText(control));
                emit_(line);
            }
            break;
        case InputKind::ComboBox:
            if (code == CBN_SELCHANGE) selectLine(input);
            break;
        case InputKind::ListBox:
            if (code == LBN_SELCHANGE) selectLine(input);
            break;
        case InputKind::CheckBox:
            if (code == BN_CLICKED) checkLine(input);
            break;
        case InputKind::Radio:
            if (code == BN_CLICKED) {
                // Radio buttons of one name in one document form a group; one without a name
                // stands alone.
                for (const Input& other : inputs_) {
                    if (other.kind != InputKind::Radio || other.name != input.name ||
                        other.frame != input.frame)
                        continue;
                    if (input.name.empty() && other.control != control) continue;
                    const bool want = other.control == control;
                    const bool has = SendMessageW(other.control, BM_GETCHECK, 0, 0) == BST_CHECKED;
                    if (want == has) continue;
                    SendMessageW(other.control, BM_SETCHECK, want ? BST_CHECKED : BST_UNCHECKED, 0);
                    checkLine(other);
                }
            }
            break;
    }
}

LRESULT CALLBACK PageView::PaneProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* view = reinterpret_cast<PageView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    // While CreateWindowExW is still running, pane_ does not hold this handle yet, so the messages
    // of creation take the default path; OnMessage works with pane_ and could not serve them.
    if (view && view->pane_ == hwnd) return view->OnMessage(message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

void PageView::PaintBoxes(HDC dc, const std::vector<FrameBox>& boxes) const {
    for (const FrameBox& box : boxes) {
        // The edge runs through the middle of the caption's line.
        RECT edge = box.rect;
        edge.top += (kCaptionHeight - 4) / 2;
        DrawEdge(dc, &edge, EDGE_ETCHED, BF_RECT);
        PaintBoxes(dc, box.frames);
    }
}

LRESULT PageView::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(pane_, &ps);
            PaintBoxes(dc, frames_);
            EndPaint(pane_, &ps);
            return 0;
        }
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
            return 0;
        case WM_VSCROLL: {
            SCROLLINFO si{};
            si.cbSize = sizeof si;
            si.fMask = SIF_ALL;
            GetScrollInfo(pane_, SB_VERT, &si);
            int position = scroll_;
            switch (LOWORD(wParam)) {
                case SB_LINEUP:
                    position -= kRowHeight;
                    break;
                case SB_LINEDOWN:
                    position += kRowHeight;
                    break;
                case SB_PAGEUP:
                    position -= static_cast<int>(si.nPage);
                    break;
                case SB_PAGEDOWN:
                    position += static_cast<int>(si.nPage);
                    break;
                case SB_THUMBTRACK:
                case SB_THUMBPOSITION:
                    position = si.nTrackPos;
                    break;
                case SB_TOP:
                    position = 0;
                    break;
                case SB_BOTTOM:
                    position = si.nMax;
                    break;
                default:
                    break;
            }
            ScrollTo(position);
            return 0;
        }
        case WM_MOUSEWHEEL:
            ScrollTo(scroll_ - GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA * 3 * kRowHeight);
            return 0;
        default:
            return DefWindowProcW(pane_, message, wParam, lParam);
    }
}

}  // namespace spxhost
