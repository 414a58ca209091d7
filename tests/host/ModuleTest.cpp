// The plugin's exports and callbacks run in-process on the module's own code: the host record
// each uses, the store each loads, the module state after every entry, and that no exception of
// any kind leaves one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iterator>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "RecordBuilders.h"
#include "TemporaryFolder.h"
#include "host/EntrywardenApp.h"
#include "host/Exports.h"
#include "host/Plugin.h"
#include "store/DataFile.h"
#include "ui/EntrywardenWnd.h"
#include "winlib/Afx.h"

namespace {

// Two host records whose services log what they were asked.
struct HostLog {
    struct Call {
        int host;
        std::string what;
        bool operator==(const Call& o) const { return host == o.host && what == o.what; }
    };
    std::vector<Call> calls;
    enum class Directory { Ok, Fail, Null, Empty } directory = Directory::Ok;
    std::string folder;
    std::function<void()> duringQuery;  // run inside Query, e.g. to throw
};

HostLog g_log;

template <int N>
int __stdcall Query(int code, void*, void* out) {
    g_log.calls.push_back({N, "Query " + std::to_string(code)});
    if (g_log.duringQuery) g_log.duringQuery();
    if (code != ew::spx::kQueryDataDirectory) return 1;
    auto text = static_cast<char**>(out);
    switch (g_log.directory) {
        case HostLog::Directory::Ok:
            *text = _strdup(g_log.folder.c_str());
            return 0;
        case HostLog::Directory::Empty:
            *text = _strdup("");
            return 0;
        case HostLog::Directory::Null:
            *text = nullptr;
            return 0;
        case HostLog::Directory::Fail:
            return 1;
    }
    return 1;
}

template <int N>
int __stdcall ReleaseString(char* text) {
    g_log.calls.push_back({N, "ReleaseString"});
    std::free(text);
    return 0;
}

template <int N>
int __stdcall ShowMessage(const char*, unsigned) {
    g_log.calls.push_back({N, "ShowMessage"});
    return IDOK;
}

SpxHost g_host1 = MakeSpxHost(Query<1>, ReleaseString<1>, ShowMessage<1>);
SpxHost g_host2 = MakeSpxHost(Query<2>, ReleaseString<2>, ShowMessage<2>);

void WriteDataFile(const std::string& folder, const std::vector<std::string>& urls) {
    std::vector<ew::store::PageRecord> pages;
    for (const std::string& url : urls)
        pages.push_back(ew::test::Page(url, "T", {{"0_user", "text", "bob", 0}}));
    std::optional<std::string> bytes = ew::store::EncodeStore(pages, nullptr);
    ASSERT_TRUE(bytes);
    ew::test::WriteText(folder + ew::store::kDataFileName, *bytes);
}

std::vector<std::string> StoredUrls() {
    std::vector<std::string> urls;
    for (const ew::store::PageRecord& page : ew::host::ThePlugin().Store().Pages())
        urls.push_back(page.url.Copy());
    return urls;
}

// The host's window: it counts and closes every menu shown for it as soon as the menu is up, so
// that ShowPanelMenu returns without a choice.
int g_menusShown = 0;
LRESULT CALLBACK OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ENTERIDLE && wParam == MSGF_MENU) {
        ++g_menusShown;
        EndMenu();
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

const char* OwnerClass() {
    static const char* name = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "EwModuleTestHost";
        RegisterClassA(&wc);
        return wc.lpszClassName;
    }();
    return name;
}

class ModuleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // What the DLL's entry point does when the module loads.
        static const bool attached = AfxDllProcessAttach(GetModuleHandleA(nullptr));
        ASSERT_TRUE(attached);
        ASSERT_EQ(SPX_Initialize(&table), 0);
    }

    void SetUp() override {
        g_log = HostLog{};
        g_log.folder = folder.Path();
        parent = CreateWindowExA(0, OwnerClass(), "host", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200,
                                 nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(parent, nullptr);
    }

    void TearDown() override {
        table.DestroyPanel(&g_host1, 0);
        DestroyWindow(parent);
        ew::host::ThePlugin().Store().RemoveAllPages();
    }

    // ShowPanelMenu tracks a real popup menu until it closes: an Escape already waiting in the
    // queue closes it as soon as it is up.
    static int ShowMenuAndDismiss(SpxHost* h, HWND owner, int x, int y) {
        PostMessageA(owner, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        return table.ShowPanelMenu(h, owner, x, y);
    }

    static inline SpxPluginCallbacks table{};
    ew::test::TemporaryFolder folder{"ew-module-test"};
    HWND parent = nullptr;
};

TEST_F(ModuleTest, TheApplicationIsTheModulesWithTheTitleFromItsResources) {
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    EXPECT_EQ(AfxGetApp(), &ew::host::ThePlugin().App());
    EXPECT_EQ(AfxGetThread(), &ew::host::ThePlugin().App());
    EXPECT_STREQ(AfxGetAppName(), "Entrywarden");
    EXPECT_STREQ(ew::host::ThePlugin().App().m_pszAppName, "Entrywarden");
}

TEST_F(ModuleTest, EveryCallbackWithARecordMakesItCurrentFirst) {
    struct Case {
        const char* name;
        std::function<void(SpxHost*)> call;
    } cases[] = {
        {"CreatePanel", [&](SpxHost* h) { table.CreatePanel(h, parent); }},
        {"CreatePanel null", [&](SpxHost* h) { table.CreatePanel(h, nullptr); }},
        {"DestroyPanel", [&](SpxHost* h) { EXPECT_EQ(table.DestroyPanel(h, 0x12345678), 0); }},
        {"HostNotify", [&](SpxHost* h) { EXPECT_EQ(table.HostNotify(h, -1), 0); }},
        {"ShowPanelMenu", [&](SpxHost* h) { EXPECT_EQ(ShowMenuAndDismiss(h, parent, 4, 5), 0); }},
    };
    for (const Case& c : cases) {
        table.HostNotify(&g_host1, 0);
        c.call(&g_host2);
        EXPECT_EQ(ew::host::ThePlugin().CurrentHost(), &g_host2) << c.name;
        // Every later service call goes through the new record.
        g_log.calls.clear();
        char* dir = nullptr;
        ew::host::ThePlugin().HostQuery(ew::spx::kQueryDataDirectory, reinterpret_cast<void*>(1),
                                        &dir);
        std::free(dir);
        EXPECT_EQ(g_log.calls, (std::vector<HostLog::Call>{{2, "Query 19"}})) << c.name;
    }
}

TEST_F(ModuleTest, ANullParentMakesNoPanelAndLeavesTheStoreAlone) {
    ew::host::ThePlugin().Store().AppendPage(ew::test::Page("https://kept.test/", "kept"));
    WriteDataFile(g_log.folder, {"https://file.test/"});
    EXPECT_EQ(table.CreatePanel(&g_host1, nullptr), nullptr);
    EXPECT_EQ(StoredUrls(), std::vector<std::string>{"https://kept.test/"});
    EXPECT_TRUE(g_log.calls.empty());
    EXPECT_EQ(table.DestroyPanel(&g_host1, 0), 0);
}

TEST_F(ModuleTest, EachNewPanelReadsTheStoreFromTheFileAndASecondOneReadsNothing) {
    WriteDataFile(g_log.folder, {"https://a.test/"});
    HWND panel = table.CreatePanel(&g_host1, parent);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(GetParent(panel), parent);
    EXPECT_EQ(GetDlgCtrlID(panel), 1);
    EXPECT_EQ(StoredUrls(), std::vector<std::string>{"https://a.test/"});
    EXPECT_EQ(g_log.calls, (std::vector<HostLog::Call>{{1, "Query 19"}, {1, "ReleaseString"}}));

    // While the window exists, the same window comes back under the new record, unread, and
    // it is the parent's only child.
    WriteDataFile(g_log.folder, {"https://b.test/"});
    g_log.calls.clear();
    EXPECT_EQ(table.CreatePanel(&g_host2, parent), panel);
    int children = 0;
    for (HWND w = GetWindow(parent, GW_CHILD); w; w = GetWindow(w, GW_HWNDNEXT)) ++children;
    EXPECT_EQ(children, 1);
    EXPECT_EQ(ew::host::ThePlugin().CurrentHost(), &g_host2);
    EXPECT_TRUE(g_log.calls.empty());
    EXPECT_EQ(StoredUrls(), std::vector<std::string>{"https://a.test/"});

    // Destroying keeps the store; the next panel reads the file as it is now.
    EXPECT_EQ(table.DestroyPanel(&g_host2, 0), 0);
    EXPECT_FALSE(IsWindow(panel));
    EXPECT_EQ(StoredUrls(), std::vector<std::string>{"https://a.test/"});
    EXPECT_NE(table.CreatePanel(&g_host1, parent), nullptr);
    EXPECT_EQ(StoredUrls(), std::vector<std::string>{"https://b.test/"});
}

TEST_F(ModuleTest, WithoutADataDirectoryNothingIsReadOrWrittenAndOnlyTextsGoBack) {
    // A data file in the current folder must never be taken for the host's.
    const ew::test::TemporaryFolder current("ew-module-test");
    const std::string& cwd = current.Path();
    char saved[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, saved);
    SetCurrentDirectoryA(cwd.c_str());
    WriteDataFile(cwd, {"https://cwd.test/"});
    WriteDataFile(g_log.folder, {"https://a.test/"});

    struct Case {
        HostLog::Directory directory;
        bool handedBack;
    } cases[] = {
        {HostLog::Directory::Fail, false},
        {HostLog::Directory::Null, false},
        {HostLog::Directory::Empty, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.directory));
        g_log.directory = c.directory;
        g_log.calls.clear();
        ew::host::ThePlugin().Store().AppendPage(ew::test::Page("https://old.test/", "old"));
        ASSERT_NE(table.CreatePanel(&g_host1, parent), nullptr);
        EXPECT_TRUE(ew::host::ThePlugin().Store().Empty());
        std::vector<HostLog::Call> expected{{1, "Query 19"}};
        if (c.handedBack) expected.push_back({1, "ReleaseString"});
        EXPECT_EQ(g_log.calls, expected);

        ew::host::ThePlugin().Store().AppendPage(ew::test::Page("https://new.test/", "new"));
        EXPECT_NE(ew::store::SaveStore(ew::host::ThePlugin().StoreContext()),
                  ew::store::SaveResult::Saved);
        table.DestroyPanel(&g_host1, 0);
    }
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((cwd + "*.tmp").c_str(), &found);
    EXPECT_EQ(search, INVALID_HANDLE_VALUE);
    if (search != INVALID_HANDLE_VALUE) FindClose(search);
    ew::store::DecodeResult file =
        ew::store::DecodeStore(ew::test::ReadText(cwd + ew::store::kDataFileName), nullptr);
    ASSERT_EQ(file.pages.size(), 1u);
    EXPECT_EQ(file.pages[0].url, "https://cwd.test/");
    SetCurrentDirectoryA(saved);
}

// Throws what it is told to, from inside a host service.
enum class Kind { Layer, Memory, Standard, Other };

[[noreturn]] void Throw(Kind kind) {
    switch (kind) {
        case Kind::Layer:
            AfxThrowMemoryException();
        case Kind::Memory:
            throw std::bad_alloc();
        case Kind::Standard:
            throw std::runtime_error("host failed");
        case Kind::Other:
            throw 7;
    }
    throw 0;
}

TEST_F(ModuleTest, EveryEntryGivesTheCallersStateBackAlsoWhenACommandInsideThrew) {
    AFX_MODULE_STATE callerState;
    struct Entry {
        const char* name;
        std::function<void()> call;
    };
    MSG msg{parent, WM_KEYDOWN, 0, 0, 0, {0, 0}};
    const Entry entries[] = {
        {"SPX_GetPluginInfo", [] { SPX_GetPluginInfo(); }},
        {"SPX_Initialize", [] { SPX_Initialize(&table); }},
        {"CreatePanel", [&] { table.CreatePanel(&g_host1, parent); }},
        {"DestroyPanel", [] { table.DestroyPanel(&g_host1, 0); }},
        {"HostNotify", [] { table.HostNotify(&g_host1, 0); }},
        {"ShowPanelMenu", [&] { ShowMenuAndDismiss(&g_host1, parent, 0, 0); }},
        {"PreTranslateHostMessage", [&] { table.PreTranslateHostMessage(&msg); }},
        {"RunIdle", [] { table.RunIdle(); }},
    };
    for (AFX_MODULE_STATE* caller : {&callerState, static_cast<AFX_MODULE_STATE*>(nullptr)}) {
        for (const Entry& entry : entries) {
            AFX_MODULE_STATE* before = AfxSetModuleState(caller);
            entry.call();
            EXPECT_EQ(AfxSetModuleState(before), caller) << entry.name;
        }
    }

    // A command that meets a failing host service ends quietly at the entry: the panel stays
    // and the host learns of it.
    for (Kind kind : {Kind::Layer, Kind::Memory, Kind::Standard, Kind::Other}) {
        table.DestroyPanel(&g_host1, 0);
        g_log.duringQuery = [kind] { Throw(kind); };
        AFX_MODULE_STATE* before = AfxSetModuleState(&callerState);
        HWND panel = table.CreatePanel(&g_host1, parent);
        EXPECT_EQ(AfxSetModuleState(before), &callerState) << static_cast<int>(kind);
        EXPECT_NE(panel, nullptr);
        EXPECT_EQ(panel, ew::host::ThePlugin().Panel().m_hWnd);
    }
}

// A thread object that records its idle counts and fails when told to.
class ScriptedThread : public CWinThread {
public:
    std::vector<LONG> counts;
    std::optional<Kind> throwAtCount1;
    bool takeMessages = false;
    std::optional<Kind> throwInPreTranslate;

    BOOL OnIdle(LONG count) override {
        counts.push_back(count);
        if (count == 1 && throwAtCount1) {
            Kind kind = *throwAtCount1;
            throwAtCount1.reset();
            Throw(kind);
        }
        return count < 2;
    }
    int pretranslated = 0;
    BOOL PreTranslateMessage(MSG*) override {
        ++pretranslated;
        if (throwInPreTranslate) Throw(*throwInPreTranslate);
        return takeMessages;
    }
};

// Puts a thread object in place of the application for this thread, under the module's state.
class ThreadObjectScope {
public:
    explicit ThreadObjectScope(CWinThread* thread) {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        AfxGetModuleThreadState()->m_pCurrentWinThread = thread;
    }
    ~ThreadObjectScope() {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        AfxGetModuleThreadState()->m_pCurrentWinThread = nullptr;
    }
};

TEST_F(ModuleTest, AnExceptionInOnIdleEndsThatIdleLoopAndTheNextStartsAtZero) {
    for (Kind kind : {Kind::Layer, Kind::Memory, Kind::Standard, Kind::Other}) {
        ScriptedThread thread;
        ThreadObjectScope scope(&thread);
        thread.throwAtCount1 = kind;
        table.RunIdle();
        EXPECT_EQ(thread.counts, (std::vector<LONG>{0, 1}));
        thread.counts.clear();
        table.RunIdle();
        EXPECT_EQ(thread.counts, (std::vector<LONG>{0, 1, 2}));
    }
}

TEST_F(ModuleTest, TheModulesOwnIdleLoopEndsAfterTwoCallsAndFreesTemporaryObjects) {
    {
        AFX_MANAGE_STATE(AfxGetStaticModuleState());
        CWnd::FromHandle(parent);
        EXPECT_FALSE(AfxGetModuleThreadState()->m_temporaryMap.empty());
    }
    table.RunIdle();
    AFX_MANAGE_STATE(AfxGetStaticModuleState());
    EXPECT_TRUE(AfxGetModuleThreadState()->m_temporaryMap.empty());
    EXPECT_TRUE(IsWindow(parent));
}

TEST_F(ModuleTest, PreTranslationAnswersZeroWhateverTheThreadObjectDoes) {
    MSG msg{parent, WM_KEYDOWN, 0, 0, 0, {0, 0}};
    EXPECT_EQ(table.PreTranslateHostMessage(&msg), 0);
    ScriptedThread thread;
    ThreadObjectScope scope(&thread);
    thread.takeMessages = true;
    EXPECT_EQ(table.PreTranslateHostMessage(&msg), 0);
    for (Kind kind : {Kind::Layer, Kind::Memory, Kind::Standard, Kind::Other}) {
        thread.throwInPreTranslate = kind;
        EXPECT_EQ(table.PreTranslateHostMessage(&msg), 0);
    }
}

// The table as the host lays it out: 32-bit slots by their byte offsets, the host's own at 0,
// the plugin's six from 4 to 24, and one more of the host's after them. Each slot is known by
// what its function does, not by the plugin's names for them.
TEST_F(ModuleTest, InitializeFillsTheSixSlotsEveryTimeAndLeavesTheHostsAlone) {
    using CreatePanelAt4 = HWND(__stdcall*)(SpxHost*, HWND);
    using DestroyPanelAt8 = int(__stdcall*)(SpxHost*, int32_t);
    using HostNotifyAt12 = int(__stdcall*)(SpxHost*, int32_t);
    using ShowPanelMenuAt16 = int(__stdcall*)(SpxHost*, HWND, int32_t, int32_t);
    using PreTranslateAt20 = int(__stdcall*)(MSG*);
    using RunIdleAt24 = void(__stdcall*)();
    constexpr uint32_t kMarker = 0xCAFEF00D;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        uint32_t slots[8];
        std::fill(std::begin(slots), std::end(slots), kMarker);
        EXPECT_EQ(SPX_GetPluginInfo(), 0x6701);
        EXPECT_EQ(SPX_Initialize(reinterpret_cast<SpxPluginCallbacks*>(slots)), 0);
        EXPECT_EQ(slots[0], kMarker);
        EXPECT_EQ(slots[7], kMarker);
        for (int i = 1; i <= 6; ++i) ASSERT_NE(slots[i], kMarker) << "offset " << 4 * i;
        auto at = [&slots](int offset) { return slots[offset / 4]; };

        // 4 makes the panel under its record.
        HWND panel = reinterpret_cast<CreatePanelAt4>(at(4))(&g_host2, parent);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(GetParent(panel), parent);
        EXPECT_EQ(ew::host::ThePlugin().CurrentHost(), &g_host2);
        // 12 makes its record current and leaves the panel.
        EXPECT_EQ(reinterpret_cast<HostNotifyAt12>(at(12))(&g_host1, 0), 0);
        EXPECT_EQ(ew::host::ThePlugin().CurrentHost(), &g_host1);
        EXPECT_TRUE(IsWindow(panel));
        // 16 shows a menu for the owner it is given.
        g_menusShown = 0;
        EXPECT_EQ(reinterpret_cast<ShowPanelMenuAt16>(at(16))(&g_host2, parent, 4, 5), 0);
        EXPECT_EQ(g_menusShown, 1);
        EXPECT_EQ(ew::host::ThePlugin().CurrentHost(), &g_host2);
        // 20 hands the message to the thread object, 24 runs its idle loop.
        {
            ScriptedThread thread;
            ThreadObjectScope scope(&thread);
            thread.takeMessages = true;
            MSG msg{parent, WM_KEYDOWN, 0, 0, 0, {0, 0}};
            EXPECT_EQ(reinterpret_cast<PreTranslateAt20>(at(20))(&msg), 0);
            EXPECT_EQ(thread.pretranslated, 1);
            EXPECT_TRUE(thread.counts.empty());
            reinterpret_cast<RunIdleAt24>(at(24))();
            EXPECT_EQ(thread.counts, (std::vector<LONG>{0, 1, 2}));
            EXPECT_EQ(thread.pretranslated, 1);
        }
        // 8 takes the panel's window away.
        EXPECT_EQ(reinterpret_cast<DestroyPanelAt8>(at(8))(&g_host1, 0), 0);
        EXPECT_FALSE(IsWindow(panel));
        EXPECT_EQ(ew::host::ThePlugin().CurrentHost(), &g_host1);
    }
}

// The panel's window answers the messages it has handlers for (a click of either button, a
// size change) and leaves every other one, a click of another control or a double click
// included, to the window's default handling.
TEST_F(ModuleTest, ThePanelAnswersItsClicksAndSizesAndLeavesTheRestToTheDefault) {
    HWND panel = table.CreatePanel(&g_host1, parent);
    ASSERT_NE(panel, nullptr);
    HWND restore = GetDlgItem(panel, 1), capture = GetDlgItem(panel, 2);
    ASSERT_TRUE(restore && capture);
    auto isDefault = [](HWND button) {
        return (GetWindowLongA(button, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
    };
    auto placeOf = [&panel](HWND button) {
        RECT r;
        GetWindowRect(button, &r);
        MapWindowPoints(HWND_DESKTOP, panel, reinterpret_cast<POINT*>(&r), 2);
        return std::vector<LONG>{r.left, r.top, r.right, r.bottom};
    };
    const struct {
        const char* what;
        UINT message;
        WPARAM wParam;
        int from;  // the control the notification names, or 0
        LPARAM lParam;
        bool restoreDefault, captureDefault, ranCommand;
        std::vector<LONG> restoreRect;
    } cases[] = {
        {"click 1", WM_COMMAND, MAKEWPARAM(1, BN_CLICKED), 1, 0, true, false, true, {10, 10, 80, 30}},
        {"click 2", WM_COMMAND, MAKEWPARAM(2, BN_CLICKED), 2, 0, false, true, true, {10, 10, 80, 30}},
        {"size", WM_SIZE, SIZE_RESTORED, 0, MAKELPARAM(200, 90), false, false, false,
         {15, 20, 185, 45}},
        {"click 3", WM_COMMAND, MAKEWPARAM(3, BN_CLICKED), 0, 0, true, true, false, {10, 10, 80, 30}},
        {"double click 1", WM_COMMAND, MAKEWPARAM(1, BN_DOUBLECLICKED), 1, 0, true, true, false,
         {10, 10, 80, 30}},
    };
    for (const auto& c : cases) {
        table.DestroyPanel(&g_host1, 0);
        panel = table.CreatePanel(&g_host1, parent);
        restore = GetDlgItem(panel, 1);
        capture = GetDlgItem(panel, 2);
        SendMessageA(restore, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        SendMessageA(capture, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        g_log.calls.clear();
        const LPARAM lParam =
            c.from ? reinterpret_cast<LPARAM>(GetDlgItem(panel, c.from)) : c.lParam;
        SendMessageA(panel, c.message, c.wParam, lParam);
        EXPECT_EQ(isDefault(restore), c.restoreDefault) << c.what;
        EXPECT_EQ(isDefault(capture), c.captureDefault) << c.what;
        EXPECT_EQ(placeOf(restore), c.restoreRect) << c.what;
        // A command asks the host for the active view first.
        const bool asked = !g_log.calls.empty() && g_log.calls[0].what == "Query 9";
        EXPECT_EQ(asked, c.ranCommand) << c.what;
    }
    // The default handling of the window: the text is set.
    SendMessageA(panel, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("renamed"));
    char text[16] = {};
    GetWindowTextA(panel, text, sizeof text);
    EXPECT_STREQ(text, "renamed");
}

}  // namespace
