// The panel and the context menu of the plugin module itself, driven through the scriptable host
// in this process as a user would drive them: real buttons clicked, a real popup menu answered
// from the keyboard, the windows read back from the window system.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "Host.h"
#include "InProcessHost.h"
#include "RecordBuilders.h"
#include "TemporaryFolder.h"
#include "Transcript.h"
#include "commands/Texts.h"
#include "store/DataFile.h"

namespace {

using ew::test::ReadText;
using ew::test::ShownMessage;
using ew::test::TemporaryFolder;
using ew::test::WriteText;
using nlohmann::ordered_json;

using Lines = std::vector<ordered_json>;

// Runs spxhost with these arguments on the plugin that was built; `beforeFinish` sees the host
// after the last step, with the module still loaded.
Lines RunHost(std::vector<std::string> args,
              const std::function<void(spxhost::Host&)>& beforeFinish = {}) {
    Lines lines = ew::test::RunInProcess(std::move(args), beforeFinish);
    // With no lines at all, back() would be undefined, so the empty list goes back as it is. A
    // test that then asks for at(0) gets an exception, which gtest counts as a failure.
    if (lines.empty()) return lines;
    // The end line is compared as a whole text, so a string, a reference or a BSTR still
    // outstanding fails the test that ran the host, whatever else that test looks at. It is an
    // EXPECT because gtest's ASSERT macros need a function that returns void.
    EXPECT_EQ(lines.back().dump(), ew::test::kEndLine);
    return lines;
}

// Picks the lines whose "step" is `name`, in transcript order, so at(0) is the first time that
// step ran. The default given to value() makes a line without the key compare as an empty text
// instead of throwing.
Lines StepLines(const Lines& lines, const std::string& name) {
    Lines out;
    for (const ordered_json& line : lines) {
        if (line.value("step", "") == name) out.push_back(line);
    }
    return out;
}

// Does for the "call" key what StepLines does for "step". The order of the calls is kept, and an
// empty result means that no such call was made in the run.
Lines CallLines(const Lines& lines, const std::string& name) {
    Lines out;
    for (const ordered_json& line : lines) {
        if (line.value("call", "") == name) out.push_back(line);
    }
    return out;
}

std::string Hex(const std::string& bytes) { return spxhost::Hex(bytes); }

// The messages shown, as "flags hex".
std::vector<std::string> Messages(const Lines& lines) {
    std::vector<std::string> out;
    // The messages stay in the order they were shown. A test that compares the whole list
    // therefore checks the order too, and that no further message came up.
    for (const ordered_json& line : CallLines(lines, "ShowMessage")) {
        out.push_back(ShownMessage(line));
    }
    return out;
}

// The four numbers are left, top, right and bottom, so a width is [2] - [0] and a height is [3] -
// [1].
std::vector<int> Rect(const ordered_json& window) { return window["rect"].get<std::vector<int>>(); }

// Finds a child by its control id instead of its place in the list. The reference points into
// `panel`, which has to outlive it.
const ordered_json& Child(const ordered_json& panel, int id) {
    for (const ordered_json& child : panel["children"]) {
        if (child["id"] == id) return child;
    }
    // Static, because a reference to it is returned: a plain local would be gone before the caller
    // could read it. It is a JSON null, so reading a key of it throws after the failure has been
    // noted.
    static const ordered_json none;
    ADD_FAILURE() << "no child with id " << id;
    return none;
}

// The kind of a button is a number in the low four bits and not a set of flags, so the mask has to
// come before the comparison. BS_DEFPUSHBUTTON is 1 and BS_AUTOCHECKBOX is 3: testing bit 0 alone
// would take both for default buttons.
bool IsDefault(const ordered_json& button) {
    return (button["style"].get<int64_t>() & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

// The bytes of a data file that holds these pages, made by the plugin's own encoder. When that
// fails the EXPECT reports it, and value_or keeps the empty optional from being read.
std::string Encode(const std::vector<ew::store::PageRecord>& pages) {
    std::optional<std::string> bytes = ew::store::EncodeStore(pages, nullptr);
    EXPECT_TRUE(bytes);
    return bytes.value_or("");
}

// The URLs of the data file in `folder`, in the order the decoder gives the pages. `folder` must
// end with a separator, as TemporaryFolder::Path gives it, because the file name is put straight
// after it.
std::vector<std::string> StoredUrls(const std::string& folder) {
    ew::store::DecodeResult file =
        ew::store::DecodeStore(ReadText(folder + ew::store::kDataFileName), nullptr);
    std::vector<std::string> urls;
    for (const ew::store::PageRecord& page : file.pages) urls.push_back(page.url.Copy());
    return urls;
}

// The address under which the plugin stores the page EW_SIGN_IN_PAGE. A record meant for that page
// has to carry exactly this URL, and a capture of it adds this URL to the file.
constexpr char kSignInUrl[] = "https://example.test/sign-in";
// 0x40000000 | 0x10000000 = 0x50000000. The expected style of a button is this value with its BS_
// kind in the low bits.
constexpr int64_t kVisibleChild = WS_CHILD | WS_VISIBLE;

TEST(PanelTest, ThePanelAndItsButtonsAreWhatTheSystemShows) {
    const Lines lines = RunHost({"init", "create-panel", "inspect"});
    // The panel is copied out of the list, since the list that StepLines returns is gone at the
    // end of this statement and a reference into it would dangle.
    const ordered_json panel = StepLines(lines, "inspect").at(0)["panel"];
    ASSERT_TRUE(panel.is_object());
    // With both flags the system redraws the whole panel when its width or its height changes. The
    // brush, cursor and icon checked next are all absent from the class.
    EXPECT_EQ(panel["class_style"], CS_VREDRAW | CS_HREDRAW);
    EXPECT_EQ(panel["class_brush"], 0);
    EXPECT_EQ(panel["class_cursor"], 0);
    EXPECT_EQ(panel["class_icon"], 0);
    EXPECT_EQ(panel["name"], "EntrywardenWindow");
    // CreatePanel asks for WS_CHILD alone; the panel is visible all the same.
    EXPECT_EQ(panel["style"], kVisibleChild);
    EXPECT_EQ(panel["exstyle"], 0);
    // The first button has the id 1 as well. The two do not clash, because a control id is looked
    // up among the children of one parent.
    EXPECT_EQ(panel["id"], 1);
    EXPECT_EQ(Rect(panel), (std::vector<int>{0, 0, 100, 100}));
    EXPECT_EQ(panel["visible"], true);

    // The loop below asks for ids 1 and 2 and would not notice a third child, so the count is
    // checked on its own.
    ASSERT_EQ(panel["children"].size(), 2u);
    const struct {
        int id;
        const char* caption;
    } buttons[] = {{1, ew::commands::texts::kButtonRestore},
                   {2, ew::commands::texts::kButtonCapture}};
    for (const auto& b : buttons) {
        const ordered_json& button = Child(panel, b.id);
        EXPECT_EQ(button["class"], "Button") << b.id;
        // The caption is compared as bytes in hex. It is code page 950 text, which would read
        // differently under another code page.
        EXPECT_EQ(button["hex"], Hex(b.caption)) << b.id;
        // A plain push button: no default-button style, no tab stop.
        EXPECT_EQ(button["style"], kVisibleChild | BS_PUSHBUTTON) << b.id;
        EXPECT_EQ(button["font"], "default_gui") << b.id;
    }
}

// Once the panel has been sized, both buttons reach from x 15 to the panel's width less 15, and no
// further left than 15: 200 gives 185, 31 gives 16, and 30, 29 and 0 all give 15. Their tops and
// bottoms are the same at every width tried. Before the first size step they stand where the
// creation put them.
TEST(PanelTest, TheButtonsKeepTheirFirstPlacesUntilTheHostSizesThePanel) {
    struct Case {
        // Steps put between create-panel and inspect. An empty list looks at the panel just as it
        // was created.
        std::vector<std::string> steps;
        // `write` is the rectangle expected of button 1 and `get` that of button 2, each as left,
        // top, right, bottom.
        std::vector<int> write, get;
    } cases[] = {
        {{}, {10, 10, 80, 30}, {10, 50, 80, 70}},
        {{"size", "200", "90"}, {15, 20, 185, 45}, {15, 55, 185, 80}},
        // 15 pixels on either side: below 30 the width asked for is less than nothing, which
        // the window system makes none.
        {{"size", "0", "90"}, {15, 20, 15, 45}, {15, 55, 15, 80}},
        {{"size", "29", "90"}, {15, 20, 15, 45}, {15, 55, 15, 80}},
        {{"size", "30", "90"}, {15, 20, 15, 45}, {15, 55, 15, 80}},
        {{"size", "31", "90"}, {15, 20, 16, 45}, {15, 55, 16, 80}},
        {{"size", "1000", "90"}, {15, 20, 985, 45}, {15, 55, 985, 80}},
        // Created again: new buttons at their first places.
        {{"size", "200", "90", "destroy-panel", "create-panel"},
         {10, 10, 80, 30},
         {10, 50, 80, 70}},
    };
    for (const Case& c : cases) {
        // Each case is a run of its own with a new panel, so no size given in one case is still in
        // force in the next.
        std::vector<std::string> args{"init", "create-panel"};
        args.insert(args.end(), c.steps.begin(), c.steps.end());
        args.push_back("inspect");
        const ordered_json panel = StepLines(RunHost(args), "inspect").at(0)["panel"];
        ASSERT_TRUE(panel.is_object());
        EXPECT_EQ(Rect(Child(panel, 1)), c.write) << testing::PrintToString(c.steps);
        EXPECT_EQ(Rect(Child(panel, 2)), c.get) << testing::PrintToString(c.steps);
        // The font is looked at in every case, since neither a move nor a second creation of the
        // buttons may lose it.
        EXPECT_EQ(Child(panel, 1)["font"], "default_gui");
        EXPECT_EQ(Child(panel, 2)["font"], "default_gui");
    }
}

// At a width of 20 each button would be 20 - 15 - 15 = -10 wide. The clicks are still tried, and
// the transcript has to say that neither was made.
TEST(PanelTest, ANarrowPanelLeavesTheButtonsNoWidthAndNothingToClick) {
    const Lines lines = RunHost({"--page", EW_SIGN_IN_PAGE, "init", "create-panel", "size", "20",
                                 "90", "inspect", "click", "1", "click", "2"});
    const ordered_json panel = StepLines(lines, "inspect").at(0)["panel"];
    for (int id : {1, 2}) {
        const std::vector<int> rect = Rect(Child(panel, id));
        EXPECT_EQ(rect[0], 15) << id;
        // Less than or equal, so that both an empty and an inverted rectangle count as no width.
        // The height keeps its 25 pixels all the same: 45 - 20 and 80 - 55.
        EXPECT_LE(rect[2] - rect[0], 0) << id;
        EXPECT_EQ(rect[3] - rect[1], 25) << id;
    }
    for (const ordered_json& click : StepLines(lines, "click")) EXPECT_EQ(click["clicked"], false);
    // No command ran: the page was never asked for.
    for (const ordered_json& query : CallLines(lines, "Query")) EXPECT_EQ(query["code"], 19);
}

// Both buttons are first given the default style by hand, so that its removal can be seen on
// either. A click must then leave it on the clicked button alone, while a change of size must
// leave it on neither.
TEST(PanelTest, AClickTakesTheDefaultStyleOffTheOtherButtonAndASizeChangeOffBoth) {
    struct Case {
        std::vector<std::string> action;
        bool writeDefault, getDefault;
    } cases[] = {
        {{"click", "1"}, true, false},
        {{"click", "2"}, false, true},
        {{"size", "200", "90"}, false, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"init", "create-panel", "set-default", "1", "set-default",
                                      "2",    "inspect"};
        args.insert(args.end(), c.action.begin(), c.action.end());
        args.push_back("inspect");
        const Lines inspected = StepLines(RunHost(args), "inspect");
        // These are references and not copies, which is fine here: `inspected` is a named local
        // and lives until the end of the turn.
        const ordered_json& before = inspected.at(0)["panel"];
        // If one of them were not default before the action, finding it plain afterwards would
        // prove nothing.
        ASSERT_TRUE(IsDefault(Child(before, 1)) && IsDefault(Child(before, 2)));
        const ordered_json& after = inspected.at(1)["panel"];
        const std::string what = testing::PrintToString(c.action);
        EXPECT_EQ(IsDefault(Child(after, 1)), c.writeDefault) << what;
        EXPECT_EQ(IsDefault(Child(after, 2)), c.getDefault) << what;
    }
}

TEST(PanelTest, APaintOfThePanelLeavesNothingToPaint) {
    // Both start as the opposite of what is expected, so the test also fails when the callback
    // does not run.
    bool invalidBefore = false, invalidAfter = true;
    RunHost({"init", "create-panel"}, [&](spxhost::Host& host) {
        HWND panel = host.LastPanel();
        InvalidateRect(panel, nullptr, FALSE);
        // Without a rectangle to fill in, GetUpdateRect just tells whether there is anything left
        // to paint.
        invalidBefore = GetUpdateRect(panel, nullptr, FALSE);
        UpdateWindow(panel);  // WM_PAINT, sent at once
        // The system goes on making WM_PAINT for as long as the update region is not empty. The
        // panel's handler therefore has to validate the region, as BeginPaint does; returning
        // without that would keep the message coming.
        invalidAfter = GetUpdateRect(panel, nullptr, FALSE);
    });
    EXPECT_TRUE(invalidBefore);
    EXPECT_FALSE(invalidAfter) << "the panel would be asked to paint again and again";
}

TEST(PanelTest, AClickWithoutTheOtherButtonStillRunsItsCommand) {
    std::vector<int> clicked;
    const Lines lines =
        RunHost({"--page", EW_SIGN_IN_PAGE, "init", "create-panel"}, [&](spxhost::Host& host) {
            // The button is destroyed directly through the system, so the click on button 1 meets
            // a panel in which there is no other button to take the default style from.
            DestroyWindow(GetDlgItem(host.LastPanel(), 2));
            // Steps run from the callback are written to the same transcript, so their lines are
            // in `lines` once RunHost has returned.
            host.RunStep({"click", {"1"}});
            host.RunStep({"click", {"2"}});
        });
    for (const ordered_json& click : StepLines(lines, "click")) {
        clicked.push_back(click["clicked"].get<bool>());
    }
    // The first click went through; the second had no button left to hit.
    EXPECT_EQ(clicked, (std::vector<int>{true, false}));
    // Restore ran: nothing is stored for the page, and the user is told so.
    EXPECT_EQ(Messages(lines),
              std::vector<std::string>{ShownMessage(0x10, ew::commands::texts::kRestoreNoRecord)});
}

TEST(PanelTest, AClickAfterANewHostRecordGoesThroughThatRecord) {
    // The panel is created under the first host record. The click comes after new-host and notify,
    // so it shows whether the plugin held on to the record it knew at creation.
    const Lines lines = RunHost(
        {"--page", EW_SIGN_IN_PAGE, "init", "create-panel", "new-host", "notify", "click", "2"});
    const Lines messages = CallLines(lines, "ShowMessage");
    // Exactly one message, checked with ASSERT because the next line reads the first element.
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["hex"], Hex(ew::commands::texts::kCaptureStored));
    bool afterNotify = false;
    int calls = 0;
    for (const ordered_json& line : lines) {
        if (line.value("step", "") == "notify") afterNotify = true;
        // Before the notify step a call may still go through the first record, so the check starts
        // there. Lines that do not name both a host and a call are passed over.
        if (afterNotify && line.contains("host") && line.contains("call")) {
            EXPECT_EQ(line["host"], 2) << line.dump();
            ++calls;
        }
    }
    // Queries 9, 18 and 19 at least, then the message.
    EXPECT_GE(calls, 4);
}

// One menu entry as the transcript writes it. ordered_json keeps its keys in order and compares
// them in that order, so they are listed here as the transcript lists them. The text is given
// twice: converted to UTF-8 to be read, and in hex for the exact bytes.
ordered_json Entry(int id, const char* text) {
    return ordered_json{
        {"id", id}, {"text", spxhost::AnsiToUtf8(text)}, {"hex", Hex(text)}, {"separator", false}};
}

TEST(PanelTest, TheMenuHoldsItsSixEntriesAtThePointAndEachCallBuildsItsOwn) {
    const ordered_json separator{{"id", 0}, {"separator", true}};
    // The ids are the menu's own and not those of the buttons: restoring is 3 here but 1 on the
    // panel, while capturing is 2 in both. The order of the array is the order on the screen.
    const ordered_json expected = ordered_json::array({
        Entry(3, ew::commands::texts::kMenuRestore),
        Entry(2, ew::commands::texts::kMenuCapture),
        separator,
        Entry(4, ew::commands::texts::kMenuClear),
        separator,
        Entry(1, ew::commands::texts::kMenuAbout),
    });
    // The menu is opened twice in one run. If the entries of the first call were kept and added
    // to, the second would show them twice over.
    const Lines lines = RunHost({"init", "menu", "dismiss", "menu", "dismiss"});
    const Lines menus = StepLines(lines, "menu");
    ASSERT_EQ(menus.size(), 2u);
    for (const ordered_json& menu : menus) {
        EXPECT_EQ(menu["items"], expected);
        // Right-aligned: the right edge at x 400, the top at y 300.
        const std::vector<int> rect = menu["rect"].get<std::vector<int>>();
        EXPECT_EQ(rect[2], 400);
        EXPECT_EQ(rect[1], 300);
        EXPECT_LT(rect[0], 400);
        EXPECT_GT(rect[3], 300);
        EXPECT_EQ(menu["result"], 0);
        EXPECT_FALSE(menu.contains("forced_close"));
    }
    // Dismissed, the menu ran nothing: not even the store was read.
    EXPECT_TRUE(CallLines(lines, "ShowMessage").empty());
    EXPECT_TRUE(CallLines(lines, "Query").empty());
}

TEST(PanelTest, AboutAndClearFromTheMenu) {
    const std::string question = ShownMessage(0x34, ew::commands::texts::kClearQuestion);
    const std::string stored =
        Encode({ew::test::Page("https://a.test/", "A"), ew::test::Page("https://b.test/", "B")});
    std::string newer = stored;
    newer[0] = 101;  // the format version, little-endian
    ASSERT_EQ(ew::store::DecodeStore(newer, nullptr).verdict.status, ew::store::FileStatus::Newer);

    struct Case {
        const char* what;
        const char* choice;
        std::string file, answer;
        std::vector<std::string> messages;
        bool emptied;  // the file holds no page afterwards; otherwise it is as it was
    } cases[] = {
        {"about", "about", stored, "", {ShownMessage(0x40, ew::commands::texts::kAbout)}, false},
        {"clear, yes",
         "clear",
         stored,
         "6",
         {question, ShownMessage(0x40, ew::commands::texts::kClearDone)},
         true},
        {"clear, no", "clear", stored, "7", {question}, false},
        {"clear, no button", "clear", stored, "0", {question}, false},
        // A file of a newer version is never overwritten: the user learns that it was not.
        {"clear, newer file",
         "clear",
         newer,
         "6",
         {question, ShownMessage(0x10, ew::commands::texts::kSaveFailed)},
         false},
    };
    for (const Case& c : cases) {
        const TemporaryFolder folder("ew-ui-test");
        WriteText(folder.File(ew::store::kDataFileName), c.file);
        std::vector<std::string> args{"--data-dir", folder.Path()};
        if (!c.answer.empty()) args.insert(args.end(), {"--answers", c.answer});
        args.insert(args.end(), {"init", "menu", c.choice});
        const Lines lines = RunHost(args);
        EXPECT_EQ(Messages(lines), c.messages) << c.what;
        const std::string after = ReadText(folder.File(ew::store::kDataFileName));
        if (c.emptied) {
            EXPECT_EQ(after, Encode({})) << c.what;
        } else {
            EXPECT_EQ(after, c.file) << c.what;
        }
        EXPECT_EQ(StepLines(lines, "menu").at(0)["result"], 0) << c.what;
    }
}

// There is no create-panel step in either run, so the panel's creation cannot be what loaded the
// store.
TEST(PanelTest, AMenuCommandBeforeAnyPanelFindsTheStoreLoaded) {
    // Restore finds the stored record, so the store was read before it looked.
    {
        const TemporaryFolder folder("ew-ui-test");
        WriteText(
            folder.File(ew::store::kDataFileName),
            Encode({ew::test::Page(kSignInUrl, "Sign in", {{"3_user", "text", "alice", 0}})}));
        const Lines lines = RunHost(
            {"--data-dir", folder.Path(), "--page", EW_SIGN_IN_PAGE, "init", "menu", "restore"});
        const Lines writes = CallLines(lines, "put_value");
        ASSERT_EQ(writes.size(), 1u);
        // The field was stored under the key "3_user", and its text has to land in the element
        // with ordinal 3.
        EXPECT_EQ(writes[0]["ordinal"], 3);
        EXPECT_EQ(writes[0]["text"], "alice");
        // A restore that finds its record tells the user nothing; the filled field is the sign
        // that it worked.
        EXPECT_TRUE(Messages(lines).empty());
    }
    // Capture adds to what the file held instead of writing a store of one page over it.
    {
        const TemporaryFolder folder("ew-ui-test");
        WriteText(folder.File(ew::store::kDataFileName),
                  Encode({ew::test::Page("https://other.test/", "Other")}));
        const Lines lines = RunHost(
            {"--data-dir", folder.Path(), "--page", EW_SIGN_IN_PAGE, "init", "menu", "capture"});
        EXPECT_EQ(Messages(lines), std::vector<std::string>{
                                       ShownMessage(0x40, ew::commands::texts::kCaptureStored)});
        // The page the file held comes first and the captured one after it. The comparison fails
        // on a lost page as well as on a changed order.
        EXPECT_EQ(StoredUrls(folder.Path()),
                  (std::vector<std::string>{"https://other.test/", kSignInUrl}));
    }
}

// Every text the user meets, as the bytes the plugin shows or creates, written out here in code
// page 950 from the texts as they read (given beside each): a change of any byte shows, whatever
// the code's own constants say.
TEST(PanelTest, EveryTextTheUserMeetsIsTheseBytes) {
    // "[T] 的手勢資料正在被記錄" + 13 blanks, a line feed, "寫在上面嗎 ?" + 3 blanks.
    const std::string question =
        "52 5b545d20aabaa4e2b6d5b8eaaec6a5bfa662b351b04fbffd202020202020202020202020200abc67a662a4"
        "57adb1b6dc203f202020";
    // "記錄過手勢資料。" + 14 blanks
    const std::string stored = "64 b04fbffdb94ca4e2b6d5b8eaaec6a1432020202020202020202020202020";
    // "被登記內部 Web 網頁" + 13 blanks
    const std::string noRecord =
        "16 b351b56eb04fa4bab3a12057656220baf4adb620202020202020202020202020";
    // "無法寫入手勢資料檔案。"
    const std::string saveFailed = "16 b54caa6bbc67a44aa4e2b6d5b8eaaec6c0c9aed7a143";
    // "無法讀取手勢資料檔案。"
    const std::string loadFailed = "16 b54caa6bc5aaa8faa4e2b6d5b8eaaec6c0c9aed7a143";
    // "手勢資料檔案已損壞，已保存為 Entrywarden.dat.bak。"
    const std::string damaged =
        "48 a4e2b6d5b8eaaec6c0c9aed7a477b76cc361a141a477ab4fa673acb020456e74727977617264656e2e64"
        "61742e62616ba143";
    // "你要通過全部的手勢資料嗎 ?" + 13 blanks
    const std::string clearQuestion =
        "52 a741ad6eb371b94ca5feb3a1aabaa4e2b6d5b8eaaec6b6dc203f20202020202020202020202020";
    // "已通過" + 8 blanks
    const std::string clearDone = "64 a477b371b94c2020202020202020";
    // "Entrywarden Plugin Version 1.00", a line feed, "Copyright (C) 2026 the Entrywarden
    // developers"
    const std::string about =
        "64 456e74727977617264656e20506c7567696e2056657273696f6e20312e30300a436f70797269676874"
        "2028432920323032362074686520456e74727977617264656e20646576656c6f70657273";

    // A record for the very page the runs open, so that a capture finds it there and has to ask
    // before it replaces it.
    const std::string snapshot =
        Encode({ew::test::Page(kSignInUrl, "T", {{"3_user", "text", "bob", 0}})});
    // A page cut short by its last byte: the file is damaged.
    const std::string cut = snapshot.substr(0, snapshot.size() - 1);
    struct Case {
        const char* what;
        // Empty means that no data file is written at all, not that an empty one is.
        std::string file;
        // Options, if there are any, come first as pairs of name and value; the steps follow.
        std::vector<std::string> args;
        // Each as ShownMessage writes it, with the flags in decimal: the 0x34, 0x40 and 0x10 of
        // the other tests read 52, 64 and 16 here.
        std::vector<std::string> messages;
    } cases[] = {
        {"capture", "", {"click", "2"}, {stored}},
        {"capture over a snapshot", snapshot, {"click", "2"}, {question, stored}},
        {"restore without a snapshot", "", {"click", "1"}, {noRecord}},
        {"capture without a data folder", "", {"--query19", "fail", "click", "2"}, {saveFailed}},
        {"restore without a data folder", "", {"--query19", "fail", "click", "1"}, {loadFailed}},
        {"capture on a damaged file", cut, {"click", "2"}, {damaged, stored}},
        {"clear", snapshot, {"--answers", "6", "menu", "clear"}, {clearQuestion, clearDone}},
        {"about", "", {"menu", "about"}, {about}},
    };
    for (const Case& c : cases) {
        const TemporaryFolder folder("ew-ui-test");
        if (!c.file.empty()) WriteText(folder.File(ew::store::kDataFileName), c.file);
        // Options first, then the steps.
        std::vector<std::string> args{"--data-dir", folder.Path(), "--page", EW_SIGN_IN_PAGE};
        auto step = c.args.begin();
        // rfind from position 0 asks whether the text starts with "--". Two elements are taken at
        // a time, so every option in the table needs its value. For {"--query19", "fail", "click",
        // "2"} one pair goes in before init, and `step` is left at "click".
        for (; step != c.args.end() && step->rfind("--", 0) == 0; step += 2) {
            args.insert(args.end(), {step[0], step[1]});
        }
        args.insert(args.end(), {"init", "create-panel"});
        args.insert(args.end(), step, c.args.end());
        EXPECT_EQ(Messages(RunHost(args)), c.messages) << c.what;
    }

    // The captions of the two buttons and the menu's entries.
    const ordered_json panel =
        StepLines(RunHost({"init", "create-panel", "inspect"}), "inspect").at(0)["panel"];
    ASSERT_TRUE(panel.is_object());
    EXPECT_EQ(Child(panel, 1)["hex"], "bc67a457a4e2b6d5202020202020");  // "寫上手勢" + 6 blanks
    EXPECT_EQ(Child(panel, 2)["hex"], "a8fab16fa4e2b6d5202020202020");  // "取得手勢" + 6 blanks
    // Kept under a name, because the loop below runs over a part of it: before C++23, a range
    // taken out of a temporary list would dangle.
    const Lines menus = StepLines(RunHost({"init", "menu", "dismiss"}), "menu");
    std::vector<std::string> entries;
    for (const ordered_json& item : menus.at(0)["items"]) {
        // A separator has no "hex" in the transcript, so its line has to be passed over before
        // that key is read.
        if (!item["separator"]) entries.push_back(item["hex"]);
    }
    EXPECT_EQ(entries, (std::vector<std::string>{
                           "bc67a457a4e2b6d520282657292020202020",      // "寫上手勢 (&W)" + 5
                           "a8fab16fa4e2b6d5202826472920202020",        // "取得手勢 (&G)" + 4
                           "b371b94ca5feb3a1b8eaaec62028264929202020",  // "通過全部資料 (&I)" + 3
                           "aaa9a5bbb054aea720282641292e2e2e",          // "版本訊息 (&A)..."
                       }));
}

// Which windows are destroyed, in order, as (class, control id).
std::vector<std::string> g_destroyed;

// A WH_CBT hook procedure. The system calls it before a window is destroyed, while its class, text
// and id can still be asked for. It has no argument for data of the test's own, so the names go to
// a global list.
LRESULT CALLBACK RecordDestroy(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_DESTROYWND) {
        HWND hwnd = reinterpret_cast<HWND>(wParam);
        // Filled with zeros first, so a call that fails leaves an empty name instead of stray
        // bytes.
        char className[64] = "";
        GetClassNameA(hwnd, className, sizeof className);
        char name[64] = "";
        GetWindowTextA(hwnd, name, sizeof name);
        g_destroyed.push_back(std::string(className) == "Button"
                                  ? "button " + std::to_string(GetDlgCtrlID(hwnd))
                                  : std::string(name));
    }
    // The answer matters: a value other than 0 for HCBT_DESTROYWND would stop the window from
    // being destroyed.
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST(PanelTest, UnloadWithThePanelStillThereDestroysTheButtonsThenThePanel) {
    // The list is global, so a run repeated in the same process would otherwise still hold the
    // names of the one before.
    g_destroyed.clear();
    HHOOK hook = nullptr;
    const Lines lines = RunHost({"init", "create-panel"}, [&](spxhost::Host& host) {
        // Set after the panel has been created and for this thread alone, so that the list holds
        // what the unload destroys.
        hook = SetWindowsHookExA(WH_CBT, RecordDestroy, nullptr, GetCurrentThreadId());
        // In a lambda this returns from the lambda and not from the test: the unload step is
        // skipped, and the checks after RunHost still run.
        ASSERT_NE(hook, nullptr);
        host.RunStep({"unload", {}});
        UnhookWindowsHookEx(hook);
    });
    EXPECT_EQ(StepLines(lines, "unload").at(0).dump(),
              R"({"step":"unload","panel_window_alive":false})");
    // The hook hears of a window before it goes. Had the panel been destroyed first and taken its
    // buttons along, its name would head the list.
    EXPECT_EQ(g_destroyed, (std::vector<std::string>{"button 2", "button 1", "EntrywardenWindow"}));
}

}  // namespace
