// The window mode's page: every input shown as the right real control, and capture and restore
// (the plugin's own code, through the COM page) reading and writing those controls.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "Fakes.h"
#include "PageQueries.h"
#include "commands/Commands.h"
#include "host/WinDocumentSource.h"
#include "page/LiveInput.h"
#include "page/PageTesting.h"
#include "store/DataFile.h"
#include "window/PageView.h"

namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using testing::ElementsAre;

// Ordinals: 1 name, 2 pin (password), 3 token (hidden), 4 remember (checkbox), 5 and 6 size
// (radio), 7 an unnamed submit, 8 colour (radio of another group), 9 and 10 radio buttons
// without a name, which form no group.
const char kPage[] = R"({"url":"https://shop.test/order","title":"Order",
  "elements":[{"tag":"FORM"},
    {"tag":"INPUT","name":"name","type":"text","value":"Mei"},
    {"tag":"INPUT","name":"pin","type":"password","value":"1234"},
    {"tag":"INPUT","name":"token","type":"hidden","value":"t-9"},
    {"tag":"input","name":"remember","type":"checkbox","value":"on","checked":false},
    {"tag":"INPUT","name":"size","type":"radio","value":"S","checked":true},
    {"tag":"INPUT","name":"size","type":"radio","value":"L","checked":false},
    {"tag":"INPUT","name":"","type":"submit","value":"Send"},
    {"tag":"INPUT","name":"colour","type":"RADIO","value":"red","checked":true},
    {"tag":"INPUT","type":"radio","value":"x","checked":true},
    {"tag":"INPUT","type":"radio","value":"y","checked":false}]})";

// Inside one process GetWindowTextW asks the control itself, so an edit gives its contents, a
// password box included. The buffer holds 255 characters and the terminator; a longer text comes
// back cut.
std::wstring Text(HWND window) {
    wchar_t text[256] = {};
    GetWindowTextW(window, text, 256);
    return text;
}

bool Checked(HWND window) { return SendMessageW(window, BM_GETCHECK, 0, 0) == BST_CHECKED; }

const ew::store::FieldRecord& Field(const ew::store::PageRecord& record, const std::string& key) {
    for (const auto& f : record.fields) {
        if (f.key == key) return f;
    }
    // Static, because the function returns a reference to it.
    static const ew::store::Fields none = {{"(missing)", "", ""}};
    return none[0];
}

class PageViewTest : public testing::Test {
protected:
    // Runs once before the first SetUp, so the hook on the test program's own module is in place
    // before any page of this suite exists.
    static void SetUpTestSuite() { spxhost::HookBstrImports(GetModuleHandleW(nullptr)); }

    void SetUp() override {
        parent = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(parent, nullptr);
        ShowWindow(parent, SW_SHOWNOACTIVATE);  // clicks reach visible buttons only
        // The page comes first: the view is given a reference to it and has to be destroyed before
        // it.
        page = spxhost::PageFromJson(json::parse(kPage),
                                     [this](const ordered_json& line) { lines.push_back(line); });
        view = std::make_unique<spxhost::PageView>(
            parent, *page, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)),
            [this](const ordered_json& line) { lines.push_back(line); });
    }

    void TearDown() override {
        // The view goes while its parent window and its page still exist. `page` itself lives on
        // past the two counts below, so they ask that everything a test took through COM has been
        // given back by now, not merely that the page is gone.
        view.reset();
        DestroyWindow(parent);
        EXPECT_EQ(spxhost::ComRefsOutstanding(), 0);
        EXPECT_EQ(spxhost::BstrsOutstanding(), 0);
    }

    HWND Control(int ordinal, const std::string& frame = {}) const {
        return view->Control(ordinal, frame);
    }

    // The values of the `input` lines for `ordinal`, in order.
    std::vector<std::string> Edits(int ordinal) const {
        std::vector<std::string> out;
        for (const auto& line : lines) {
            // The kind is tested first: a line of another kind may have no "ordinal", and reading
            // a missing key of a const json object is not allowed.
            if (line.value("input", "") == "edit" && line["ordinal"] == ordinal) {
                out.push_back(line["text"].get<std::string>());
            }
        }
        return out;
    }

    HWND parent = nullptr;
    std::unique_ptr<spxhost::BrowserPage> page;
    std::unique_ptr<spxhost::PageView> view;
    std::vector<ordered_json> lines;

    // Built while `page` is still null, so it is handed the pointer and not a page; SetUp fills
    // that pointer later, and some tests replace what it holds.
    ew::host::WinDocumentSource source{ew::test::PageQueries(page)};
    ew::test::FakeHost host{"C:\\data\\"};
    ew::test::MemoryFiles files;
    ew::test::ReversibleSeal protection;
    ew::store::PageStore store;
    // Made from the four members above, so it has to be declared after them. It starts as already
    // loaded, with an empty store.
    ew::store::StoreContext ctx{store, host, files, protection,
                                ew::store::StoreContext::Load::Loaded};
};

TEST_F(PageViewTest, EachInputTypeGetsItsControlWithThePagesState) {
    const struct {
        int ordinal;
        const wchar_t* cls;
        DWORD styleBits;  // the button type, or edit styles that must be set
        const wchar_t* text;
        bool checked;
    } cases[] = {
        {1, L"Edit", 0, L"Mei", false},
        {2, L"Edit", ES_PASSWORD, L"1234", false},
        {3, L"Edit", ES_READONLY, L"t-9", false},
        {4, L"Button", BS_AUTOCHECKBOX, L"value: on", false},
        {5, L"Button", BS_RADIOBUTTON, L"value: S", true},
        {6, L"Button", BS_RADIOBUTTON, L"value: L", false},
        {7, L"Button", BS_PUSHBUTTON, L"Send", false},
        {8, L"Button", BS_RADIOBUTTON, L"value: red", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ordinal);
        HWND control = Control(c.ordinal);
        ASSERT_NE(control, nullptr);
        wchar_t cls[32] = {};
        GetClassNameW(control, cls, 32);
        EXPECT_EQ(lstrcmpiW(cls, c.cls), 0) << cls;
        const DWORD style = static_cast<DWORD>(GetWindowLongW(control, GWL_STYLE));
        // The low bits of a button's style are one number and not separate flags, so they are
        // masked out and compared whole: BS_AUTOCHECKBOX is 3, BS_RADIOBUTTON 4 and BS_PUSHBUTTON
        // 0.
        if (lstrcmpiW(c.cls, L"Button") == 0) {
            EXPECT_EQ(style & BS_TYPEMASK, c.styleBits);
            EXPECT_EQ(Checked(control), c.checked);
        } else {
            // Both bits are compared, so the plain text input with 0 must have neither, and the
            // password box must not be read-only.
            EXPECT_EQ(style & (ES_PASSWORD | ES_READONLY), c.styleBits);
        }
        EXPECT_EQ(Text(control), c.text);
    }
    EXPECT_EQ(Control(0), nullptr) << "the FORM is no input";
    EXPECT_TRUE(lines.empty()) << "setting up the controls is no change of the user's";
}

TEST_F(PageViewTest, CaptureReadsTheControlsAndRestoreWritesThemBack) {
    SetWindowTextW(Control(1), L"Lin");
    SetWindowTextW(Control(2), L"9876");
    SendMessageW(Control(4), BM_CLICK, 0, 0);
    SendMessageW(Control(6), BM_CLICK, 0, 0);
    SendMessageW(Control(10), BM_CLICK, 0, 0);
    ew::commands::Environment env{ctx, source};
    ew::commands::Capture(env);

    ASSERT_EQ(store.Pages().size(), 1u);
    const ew::store::PageRecord& record = store.Page(0);
    EXPECT_EQ(Field(record, "1_name").value, "Lin");
    // The save sealed the password in the store.
    EXPECT_EQ(ew::store::UnsealValue(Field(record, "2_pin").value, protection), "9876");
    EXPECT_EQ(Field(record, "3_token").value, "t-9");
    EXPECT_EQ(Field(record, "4_remember").checked, -1);
    EXPECT_EQ(Field(record, "5_size").checked, 0);
    EXPECT_EQ(Field(record, "6_size").checked, -1);
    EXPECT_EQ(Field(record, "8_colour").checked, -1) << "another group keeps its choice";
    EXPECT_EQ(Field(record, "9_").checked, -1) << "no name, no group";
    EXPECT_EQ(Field(record, "10_").checked, -1);

    SetWindowTextW(Control(1), L"changed");
    SetWindowTextW(Control(2), L"");
    ew::commands::Restore(env);
    EXPECT_EQ(Text(Control(1)), L"Lin");
    EXPECT_EQ(Text(Control(2)), L"9876");
    EXPECT_EQ(Text(Control(7)), L"Send");
    EXPECT_THAT(Edits(1), ElementsAre("Lin", "changed", "Lin"));

    // Without its controls the page keeps what they showed last.
    view.reset();
    const ordered_json after = spxhost::DescribePage(*page);
    EXPECT_EQ(after["elements"][1]["value"], "Lin");
    EXPECT_EQ(after["elements"][2]["value"], "9876");
    EXPECT_EQ(after["elements"][4]["checked"], true);
    EXPECT_EQ(after["elements"][5]["checked"], false);
    EXPECT_EQ(after["elements"][6]["checked"], true);
}

// Ordinals: 0 a text area, 1 a list of one choice and its options 2 to 4, 5 a list of several
// choices and its options 6 to 8, 9 an input.
const char kListsPage[] = R"({"url":"https://mail.test/compose","title":"Compose",
  "elements":[{"tag":"TEXTAREA","name":"body","value":"Dear Mei,\r\nsee you"},
    {"tag":"SELECT","name":"folder","options":[{"value":"in","text":"Inbox"},
        {"value":"news","text":"News","selected":true},{"value":"old","text":"Archive"}]},
    {"tag":"SELECT","name":"labels","multiple":true,"options":[{"value":"a","text":"A"},
        {"value":"b","text":"B","selected":true},{"value":"c","text":"C"}]},
    {"tag":"INPUT","name":"to","type":"text","value":"mei@example.test"}]})";

TEST_F(PageViewTest, TextAreasAndListsAreRealControlsThatCaptureAndRestoreGoThrough) {
    view.reset();
    page = spxhost::PageFromJson(json::parse(kListsPage),
                                 [this](const ordered_json& line) { lines.push_back(line); });
    view = std::make_unique<spxhost::PageView>(
        parent, *page, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)),
        [this](const ordered_json& line) { lines.push_back(line); });
    const auto classOf = [](HWND control) {
        wchar_t cls[32] = {};
        GetClassNameW(control, cls, 32);
        return std::wstring(cls);
    };
    HWND body = Control(0), folder = Control(1), labels = Control(5), to = Control(9);
    ASSERT_TRUE(body && folder && labels && to);
    EXPECT_EQ(Control(2), nullptr) << "an option is no control of its own";
    EXPECT_EQ(lstrcmpiW(classOf(body).c_str(), L"Edit"), 0);
    EXPECT_TRUE(GetWindowLongW(body, GWL_STYLE) & ES_MULTILINE);
    EXPECT_EQ(Text(body), L"Dear Mei,\r\nsee you");
    EXPECT_EQ(lstrcmpiW(classOf(folder).c_str(), L"ComboBox"), 0);
    EXPECT_EQ(SendMessageW(folder, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(folder, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(lstrcmpiW(classOf(labels).c_str(), L"ListBox"), 0);
    EXPECT_TRUE(GetWindowLongW(labels, GWL_STYLE) & LBS_MULTIPLESEL);
    EXPECT_EQ(SendMessageW(labels, LB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(labels, LB_GETSELCOUNT, 0, 0), 1);
    EXPECT_EQ(Text(to), L"mei@example.test");
    const ordered_json described = view->Describe();
    ASSERT_EQ(described.size(), 4u);
    EXPECT_EQ(described[0]["control"], "textarea");
    EXPECT_EQ(described[1]["control"], "combobox");
    EXPECT_EQ(described[2]["control"], "listbox");
    EXPECT_EQ(described[2]["type"], "select-multiple");
    RECT a, b;
    GetWindowRect(body, &a);
    GetWindowRect(folder, &b);
    EXPECT_LE(a.bottom, b.top) << "the text area's rows are its own";

    // The user chooses Archive and C too, as a click would, and types a line more.
    SendMessageW(folder, CB_SETCURSEL, 2, 0);
    SendMessageW(view->Window(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(folder), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(folder));
    SendMessageW(labels, LB_SETSEL, TRUE, 2);
    SendMessageW(view->Window(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(labels), LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(labels));
    SetWindowTextW(body, L"Dear Mei,\r\nsee you\r\nLin");
    std::vector<ordered_json> selects;
    for (const auto& line : lines) {
        if (line.value("input", "") == "select") selects.push_back(line);
    }
    EXPECT_THAT(selects, ElementsAre(ordered_json::parse(R"({"input":"select","ordinal":1,
                                         "name":"folder","chosen":["old"]})"),
                                     ordered_json::parse(R"({"input":"select","ordinal":5,
                                         "name":"labels","chosen":["b","c"]})")));

    ew::commands::Environment env{ctx, source};
    ew::commands::Capture(env);
    ASSERT_EQ(store.Pages().size(), 1u);
    const ew::store::PageRecord& record = store.Page(0);
    EXPECT_EQ(Field(record, "0_body").value, "Dear Mei,\r\nsee you\r\nLin");
    EXPECT_EQ(Field(record, "1_folder").value, "old");
    EXPECT_EQ(Field(record, "5_labels").value, "b");
    EXPECT_EQ(Field(record, "9_to").value, "mei@example.test");

    SetWindowTextW(body, L"");
    SendMessageW(folder, CB_SETCURSEL, 0, 0);
    SendMessageW(labels, LB_SETSEL, FALSE, -1);
    ew::commands::Restore(env);
    EXPECT_EQ(Text(body), L"Dear Mei,\r\nsee you\r\nLin");
    EXPECT_EQ(SendMessageW(folder, CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(SendMessageW(labels, LB_GETSELCOUNT, 0, 0), 0) << "a list of several is left alone";

    // Without its controls the page keeps what they showed last.
    view.reset();
    const ordered_json after = spxhost::DescribePage(*page);
    EXPECT_EQ(after["elements"][0]["value"], "Dear Mei,\r\nsee you\r\nLin");
    EXPECT_EQ(after["elements"][1]["options"][2]["selected"], true);
    EXPECT_EQ(after["elements"][1]["options"][1]["selected"], false);
    EXPECT_EQ(after["elements"][2]["options"][1]["selected"], false);
}

TEST_F(PageViewTest, BindingNeedsAnElementAtTheOrdinal) {
    for (int ordinal : {-1, 11}) {
        EXPECT_FALSE(spxhost::BindLiveInput(*page, ordinal, spxhost::LiveInput{Control(1)}))
            << ordinal;
    }
    // A frame's place must name a frame with a document.
    for (const char* frame : {"0", "x", "0/"}) {
        EXPECT_FALSE(spxhost::BindLiveInput(*page, frame, 1, spxhost::LiveInput{Control(1)}))
            << frame;
    }
}

// A page with a field of its own and frames: a login whose card number and PIN are a text and
// a password, with a note within it; a frame of another site and one still without a document
// before them (ordinals: the card 1, the PIN 2, the note's text 0; the top's query 0, as the
// card's frame's own, so the frames' inputs must not be taken for the top's).
const char kFramesPage[] = R"({"url":"https://lib.test/","title":"Library",
  "elements":[{"tag":"INPUT","name":"q","type":"text","value":"top"}],
  "frames":[{"denied":true},{"document":null},
    {"url":"https://lib.test/login","title":"Login",
     "elements":[{"tag":"FORM"},{"tag":"INPUT","name":"card","type":"text","value":"A1"},
       {"tag":"INPUT","name":"pin","type":"password","value":""}],
     "frames":[{"url":"https://lib.test/note","title":"Note",
       "elements":[{"tag":"INPUT","name":"note","type":"text","value":"hi"}]}]}]})";

TEST_F(PageViewTest, FramesInputsStandInTheirFramesBoxesAndCaptureAndRestoreGoThroughThem) {
    view.reset();
    page = spxhost::PageFromJson(json::parse(kFramesPage),
                                 [this](const ordered_json& line) { lines.push_back(line); });
    view = std::make_unique<spxhost::PageView>(
        parent, *page, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)),
        [this](const ordered_json& line) { lines.push_back(line); });
    view->Move(RECT{0, 0, 700, 500});
    HWND q = Control(0), card = Control(1, "2"), pin = Control(2, "2"), note = Control(0, "2/0");
    ASSERT_TRUE(q && card && pin && note);
    EXPECT_EQ(Control(1), nullptr) << "the frame's card is no input of the top document";
    EXPECT_EQ(Text(card), L"A1");
    EXPECT_TRUE(GetWindowLongW(pin, GWL_STYLE) & ES_PASSWORD);
    EXPECT_EQ(Text(note), L"hi");

    // One box for each frame with a document, captioned with its place, title and address; the
    // note's inside the login's, indented; each frame's inputs inside its own box, below the
    // top's.
    const ordered_json boxes = view->DescribeFrames();
    ASSERT_EQ(boxes.size(), 2u) << boxes.dump();
    EXPECT_EQ(boxes[0]["frame"], "2");
    EXPECT_EQ(boxes[0]["caption"], "frame 2: Login  https://lib.test/login");
    EXPECT_EQ(boxes[1]["frame"], "2/0");
    const auto rectOf = [](const ordered_json& r) {
        return RECT{r[0].get<LONG>(), r[1].get<LONG>(), r[2].get<LONG>(), r[3].get<LONG>()};
    };
    const auto inside = [](const RECT& inner, const RECT& outer) {
        return inner.left > outer.left && inner.top > outer.top && inner.right < outer.right &&
               inner.bottom < outer.bottom;
    };
    const RECT login = rectOf(boxes[0]["rect"]), noteBox = rectOf(boxes[1]["rect"]);
    EXPECT_TRUE(inside(noteBox, login));
    EXPECT_GT(noteBox.left, login.left);
    RECT r;
    for (HWND control : {card, pin}) {
        GetWindowRect(control, &r);
        EXPECT_TRUE(inside(r, login));
        EXPECT_FALSE(inside(r, noteBox));
    }
    GetWindowRect(note, &r);
    EXPECT_TRUE(inside(r, noteBox));
    GetWindowRect(q, &r);
    EXPECT_LE(r.bottom, login.top);
    const ordered_json inputs = view->Describe();
    ASSERT_EQ(inputs.size(), 4u);
    EXPECT_FALSE(inputs[0].contains("frame"));
    EXPECT_EQ(inputs[1]["frame"], "2");
    EXPECT_EQ(inputs[2]["control"], "password");
    EXPECT_EQ(inputs[3]["frame"], "2/0");
    // The page view shows it all: the window's size for it fits every box.
    const SIZE size = view->ContentSize();
    GetWindowRect(view->Window(), &r);
    EXPECT_GE(r.left + size.cx, login.right);
    EXPECT_GE(r.top + size.cy, login.bottom);

    // What the user types into the frame's fields is what capture keeps, under the frame's
    // place; the lines name the frame.
    SetWindowTextW(card, L"B2");
    SetWindowTextW(pin, L"4321");
    SetWindowTextW(note, L"typed");
    EXPECT_EQ(lines.back(),
              ordered_json::parse(
                  R"({"input":"edit","ordinal":0,"frame":"2/0","name":"note","text":"typed"})"));
    ew::commands::Environment env{ctx, source};
    ew::commands::Capture(env);
    ASSERT_EQ(store.Pages().size(), 1u);
    const ew::store::PageRecord record = store.Page(0);
    EXPECT_EQ(Field(record, "0_q").value, "top");
    ASSERT_TRUE(record.frames);
    ASSERT_EQ(record.frames->size(), 2u);
    EXPECT_EQ(record.frames->at(0).path, "2");
    EXPECT_EQ(Field(record.frames->at(0).page, "1_card").value, "B2");
    EXPECT_EQ(ew::store::UnsealValue(Field(record.frames->at(0).page, "2_pin").value, protection),
              "4321");
    EXPECT_EQ(Field(record.frames->at(1).page, "0_note").value, "typed");

    // Restore writes them back into the same controls.
    SetWindowTextW(card, L"");
    SetWindowTextW(pin, L"wrong");
    SetWindowTextW(note, L"");
    SetWindowTextW(q, L"changed");
    ew::commands::Restore(env);
    EXPECT_EQ(Text(q), L"top");
    EXPECT_EQ(Text(card), L"B2");
    EXPECT_EQ(Text(pin), L"4321");
    EXPECT_EQ(Text(note), L"typed");

    // Without its controls the page keeps what they showed last, in each frame's document.
    view.reset();
    const ordered_json after = spxhost::DescribePage(*page);
    EXPECT_EQ(after["elements"][0]["value"], "top");
    EXPECT_EQ(after["frames"][2]["elements"][1]["value"], "B2");
    EXPECT_EQ(after["frames"][2]["elements"][2]["value"], "4321");
    EXPECT_EQ(after["frames"][2]["frames"][0]["elements"][0]["value"], "typed");
}

// A page of many inputs with long names: two columns where they fit, else one, every control
// inside the pane, also where the pane is narrower than the column wants; the scroll bar
// shows, and with a thumb, only while the page is taller than the pane.
TEST_F(PageViewTest, TheLayoutFitsThePane) {
    std::string elements;
    for (int i = 0; i < 20; ++i) {
        elements += (i ? "," : "") + std::string(R"({"tag":"INPUT","type":"datetime-local",)") +
                    R"("name":"a_rather_long_field_name_)" + std::to_string(i) + R"("})";
    }
    view.reset();
    page = spxhost::PageFromJson(json::parse("{\"elements\":[" + elements + "]}"), nullptr);
    view = std::make_unique<spxhost::PageView>(
        parent, *page, static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), nullptr);
    // Without a width the view tells the size it would like, which here is two columns. One pixel
    // less than that width no longer holds them, so the second call gives the narrower and taller
    // size of one column.
    const SIZE two = view->ContentSize();
    const SIZE one = view->ContentSize(two.cx - 1);
    ASSERT_LT(one.cx, two.cx);
    ASSERT_GT(one.cy, two.cy);

    // `size` is the whole pane, scroll bar included. In the second case the bar takes some of the
    // width that two columns asked for, and they are still expected to stay two.
    const struct {
        const char* what;
        SIZE size;
        size_t columns;
        bool bar;
    } cases[] = {
        {"two columns with room to spare", {two.cx, two.cy + 50}, 2, false},
        {"two columns, scrolled", {two.cx, two.cy / 2}, 2, true},
        {"one column with room to spare", {one.cx, one.cy + 50}, 1, false},
        {"one column narrower than it wants, scrolled", {one.cx - 60, one.cy / 2}, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        view->Move(RECT{0, 0, c.size.cx, c.size.cy});
        // The client area leaves out the scroll bar, so the check against its right edge also
        // keeps controls from reaching under the bar.
        RECT pane{};
        GetClientRect(view->Window(), &pane);
        // Controls of one column share a left edge, so the number of different left edges is the
        // number of columns.
        std::set<LONG> lefts;
        for (int ordinal = 0; ordinal < 20; ++ordinal) {
            RECT r{};
            GetWindowRect(Control(ordinal), &r);
            MapWindowPoints(nullptr, view->Window(), reinterpret_cast<POINT*>(&r), 2);
            lefts.insert(r.left);
            EXPECT_GE(r.left, 0) << ordinal;
            EXPECT_LE(r.right, pane.right) << ordinal;
        }
        EXPECT_EQ(lefts.size(), c.columns);
        SCROLLBARINFO bar{};
        // GetScrollBarInfo fails unless the size is filled in beforehand.
        bar.cbSize = sizeof bar;
        ASSERT_TRUE(GetScrollBarInfo(view->Window(), OBJID_VSCROLL, &bar));
        // Entry 0 is the state of the bar as a whole; the invisible bit is clear while the bar
        // shows.
        EXPECT_EQ((bar.rgstate[0] & STATE_SYSTEM_INVISIBLE) == 0, c.bar);
        if (c.bar) {
            EXPECT_GT(bar.xyThumbBottom - bar.xyThumbTop, 0) << "a thumb";
        }
    }
}

// How dark what `window` paints is: the sum over its client area of each pixel's distance from
// white, as it paints itself into a bitmap of its own.
long long Darkness(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = client.right;
    // A negative height puts the top row first in memory.
    info.bmiHeader.biHeight = -client.bottom;
    info.bmiHeader.biPlanes = 1;
    // At four bytes a pixel the rows need no padding, so the loop below can walk the bitmap as one
    // run.
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    // Starts from white, so whatever the window leaves unpainted adds nothing.
    PatBlt(dc, 0, 0, client.right, client.bottom, WHITENESS);
    SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
    // GDI may hold drawing calls back; they must be finished before the bits are read directly.
    GdiFlush();
    long long dark = 0;
    const auto* pixel = static_cast<const uint8_t*>(bits);
    for (long i = 0; i < static_cast<long>(client.right) * client.bottom; ++i, pixel += 4) {
        // 765 is three times 255: a white pixel adds 0 and a black one 765. The fourth byte is no
        // colour and is skipped.
        dark += 765 - pixel[0] - pixel[1] - pixel[2];
    }
    // A bitmap cannot be deleted while it is selected into a device context.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bitmap);
    return dark;
}

// How much of its text `window` draws at `width`: its darkness with its text less its darkness
// with none, at that width and its own height. The window is put back as it was.
long long TextInk(HWND window, int width) {
    RECT rect{};
    GetWindowRect(window, &rect);
    // MoveWindow places a child in its parent's coordinates, while GetWindowRect gives screen
    // coordinates.
    MapWindowPoints(HWND_DESKTOP, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    const std::wstring text = Text(window);
    MoveWindow(window, rect.left, rect.top, width, rect.bottom - rect.top, FALSE);
    const long long with = Darkness(window);
    // The second picture holds the frame, the background and any check mark at the same width.
    // Subtracting it leaves the text alone, so results at different widths can be compared.
    SetWindowTextW(window, L"");
    const long long without = Darkness(window);
    SetWindowTextW(window, text.c_str());
    MoveWindow(window, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top, FALSE);
    return with - without;
}

// The demo's page, one with every long type label and long captions, in the demo's font and in
// a larger bold one: no label and no caption is cut.
TEST_F(PageViewTest, LabelsAndCaptionsFitTheirControls) {
    const char kLong[] = R"({"elements":[
      {"tag":"INPUT","name":"membership_number_confirmation","type":"datetime-local"},
      {"tag":"INPUT","name":"account_password_again","type":"password","value":"x"},
      {"tag":"INPUT","name":"remember","type":"checkbox","value":"remember me on this computer"},
      {"tag":"INPUT","name":"plan","type":"radio","value":"the yearly family plan"},
      {"tag":"INPUT","name":"","type":"submit","value":"Create my library account now"},
      {"tag":"INPUT","name":"go","type":"image","value":"送出申請表"}]})";
    std::ifstream demoFile(EW_DEMO_PAGE, std::ios::binary);
    ASSERT_TRUE(demoFile) << EW_DEMO_PAGE;
    const json demo = json::parse(demoFile);

    LOGFONTW bold{};
    GetObjectW(GetStockObject(DEFAULT_GUI_FONT), sizeof bold, &bold);
    bold.lfWeight = FW_BOLD;
    // The multiplication comes first to keep the fraction: a height of -12 gives -16. The sign
    // stays, and with it the meaning of the height as that of the characters.
    bold.lfHeight = bold.lfHeight * 4 / 3;
    lstrcpynW(bold.lfFaceName, L"Tahoma", LF_FACESIZE);
    HFONT large = CreateFontIndirectW(&bold);
    for (HFONT font : {static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), large}) {
        for (const json& description : {demo, json::parse(kLong)}) {
            view.reset();
            page = spxhost::PageFromJson(description, nullptr);
            view = std::make_unique<spxhost::PageView>(parent, *page, font, nullptr);
            // A label or a caption is whole when its control, made far wider, draws no more of
            // it than it does as laid out.
            int checked = 0;
            for (HWND child = GetWindow(view->Window(), GW_CHILD); child;
                 child = GetWindow(child, GW_HWNDNEXT)) {
                wchar_t cls[16] = {};
                GetClassNameW(child, cls, 16);
                // Labels are Static windows and captions belong to Buttons; other controls, such
                // as edits, are passed over.
                if (lstrcmpiW(cls, L"Static") != 0 && lstrcmpiW(cls, L"Button") != 0) continue;
                if (Text(child).empty()) continue;
                RECT rect{};
                GetWindowRect(child, &rect);
                const int width = rect.right - rect.left;
                const long long laidOut = TextInk(child, width);
                // Without this, a control that draws no text at either width would pass as 0 equal
                // to 0.
                ASSERT_GT(laidOut, 0) << testing::PrintToString(Text(child));
                ++checked;
                EXPECT_EQ(laidOut, TextInk(child, width + 1000))
                    << cls << " " << testing::PrintToString(Text(child));
            }
            // Makes sure that the loop really found labels and captions, since an empty walk would
            // pass every check above.
            EXPECT_GT(checked, 8);
        }
    }
    // The last view was given the large font, so it goes before the font is deleted.
    view.reset();
    DeleteObject(large);
}

}  // namespace
