// The window library layer on real windows: message maps, attaching and detaching window
// objects, temporary objects, the guarded window procedure and class registration.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "winlib/Afx.h"

namespace {

// A message sent to the object's window, as the system delivers it.
LRESULT Send(CWnd& wnd, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return ::SendMessageA(wnd.GetSafeHwnd(), message, wParam, lParam);
}

// The application object of the tests. It adds nothing to CWinApp; the tests get it back through
// AfxGetApp for idle time and message pre-translation.
class TestApp : public CWinApp {};

// The layer needs its module initialised once, as the DLL's start-up would.
class WinlibTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The initialiser of a static local runs once in a process, so setting the suite up again
        // does not initialise the layer a second time.
        static TestApp* app = [] {
            // Keeps the module's state current while the application object is constructed and
            // AfxWinInit runs, and puts the earlier state back when the lambda ends.
            AFX_MANAGE_STATE(AfxGetStaticModuleState());
            static TestApp theApp;
            AfxWinInit(GetModuleHandleA(nullptr), nullptr, nullptr, SW_SHOWNORMAL);
            return &theApp;
        }();
        (void)app;
    }

    // The test's code runs as the module's own code does: under the module's state.
    void SetUp() override { previous_ = AfxSetModuleState(AfxGetStaticModuleState()); }
    // Puts back what was current before the test, so that tests outside this fixture do not run
    // under the module's state.
    void TearDown() override { AfxSetModuleState(previous_); }

    // The name of a class without any style bits. Asking again with the same attributes gives the
    // same class, so every test may call this as often as it needs.
    static LPCSTR PlainClass() { return AfxRegisterWndClass(0); }

private:
    AFX_MODULE_STATE* previous_ = nullptr;
};

// Numbers from WM_APP up are left to applications, so no system window gives them a meaning of its
// own. WM_APP + 50 has to stay out of all the maps, as a test sends it as an unknown message.
constexpr UINT kAskBase = WM_APP + 1;
constexpr UINT kAskOverridden = WM_APP + 2;
constexpr UINT kThrow = WM_APP + 3;

// Its handlers note what reached them in public fields, or answer with a number that tells which
// handler ran.
class BaseWnd : public CWnd {
public:
    std::vector<std::string> seen;
    bool attachedAtCreate = false;
    // Chosen by the test before it sends kThrow. With None the handler returns normally.
    enum class Throw { None, Layer, Standard, Other } toThrow = Throw::None;
    AFX_MODULE_STATE* stateInHandler = nullptr;

protected:
    void OnSize(UINT, int cx, int cy) {
        seen.push_back("size " + std::to_string(cx) + "x" + std::to_string(cy));
    }
    void OnButton5() { seen.push_back("button 5"); }
    LRESULT OnAskBase(WPARAM, LPARAM) { return 10; }
    // Answers 20, which would show that the base's entry had been taken; the derived map's handler
    // answers 30 and more.
    virtual LRESULT OnAskOverridden(WPARAM, LPARAM) { return 20; }
    LRESULT OnCreateMessage(WPARAM, LPARAM) {
        // The object must already be tied to its window while WM_CREATE is handled, which is
        // before the creating call has returned.
        attachedAtCreate = CWnd::FromHandlePermanent(m_hWnd) == this;
        return Default();
    }
    LRESULT OnThrow(WPARAM, LPARAM) {
        // Noted before anything is thrown, so the test can read it for each kind of exception.
        stateInHandler = AfxGetModuleState();
        switch (toThrow) {
            case Throw::Layer:
                // No break follows here or in the next two cases, because each of them leaves by
                // an exception.
                AfxThrowResourceException();
            case Throw::Standard:
                throw std::runtime_error("handler failed");
            case Throw::Other:
                throw 42;
            case Throw::None:
                break;
        }
        // Tells a handler that ran to its end from the 0 the sender gets after an exception.
        return 1;
    }
    LRESULT OnSetText(WPARAM, LPARAM) { return Default(); }

    DECLARE_MESSAGE_MAP()
};

// Names CWnd as the class whose map is searched when no entry here fits.
BEGIN_MESSAGE_MAP(BaseWnd, CWnd)
ON_WM_SIZE()
ON_BN_CLICKED(5, OnButton5)
ON_MESSAGE(kAskBase, OnAskBase)
ON_MESSAGE(kAskOverridden, OnAskOverridden)
ON_MESSAGE(WM_CREATE, OnCreateMessage)
ON_MESSAGE(kThrow, OnThrow)
ON_MESSAGE(WM_SETTEXT, OnSetText)
END_MESSAGE_MAP()

class DerivedWnd : public BaseWnd {
protected:
    // Adds wParam to its answer, so the result also shows that the argument came through: 30 + 2 =
    // 32.
    LRESULT OnAskDerived(WPARAM w, LPARAM) { return 30 + static_cast<LRESULT>(w); }
    DECLARE_MESSAGE_MAP()
};

// The message is tied to a method with another name than the base's virtual one. Only the search
// through the maps can find it; a virtual call would end in the base's handler.
BEGIN_MESSAGE_MAP(DerivedWnd, BaseWnd)
ON_MESSAGE(kAskOverridden, OnAskDerived)
END_MESSAGE_MAP()

bool CreateTopLevel(CWnd& wnd, LPCSTR cls) {
    // Without WS_VISIBLE the window is not shown, yet it gets messages sent to it like any other.
    return wnd.CreateEx(0, cls, "test", WS_OVERLAPPED, 0, 0, 200, 100, nullptr, nullptr);
}

TEST_F(WinlibTest, MessagesReachTheMostDerivedEntryThenTheBaseMaps) {
    DerivedWnd wnd;
    ASSERT_TRUE(CreateTopLevel(wnd, PlainClass()));
    EXPECT_TRUE(wnd.attachedAtCreate);

    struct Case {
        UINT message;
        WPARAM wParam;
        LRESULT expected;
    } cases[] = {
        {kAskOverridden, 2, 32},  // the derived map wins over the base's entry
        {kAskBase, 0, 10},        // what the derived map lacks comes from the base
        {WM_APP + 50, 0, 0},      // in no map: the default procedure
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Send(wnd, c.message, c.wParam), c.expected) << c.message;
    }

    // Creating the window may already have brought a WM_SIZE, so the list is emptied before the
    // messages that count.
    wnd.seen.clear();
    Send(wnd, WM_COMMAND, MAKEWPARAM(5, BN_CLICKED));
    Send(wnd, WM_COMMAND, MAKEWPARAM(6, BN_CLICKED));   // another control
    Send(wnd, WM_COMMAND, MAKEWPARAM(5, BN_SETFOCUS));  // another notification
    Send(wnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(120, 45));
    // The whole list is compared, so an entry left by one of the two commands that must not match
    // would fail the test.
    EXPECT_EQ(wnd.seen, (std::vector<std::string>{"button 5", "size 120x45"}));
}

TEST_F(WinlibTest, DefaultPassesTheMessageBeingDeliveredToTheWindowsOwnProcedure) {
    // An edit control keeps its text in its own procedure: it has the text only if Default
    // handed WM_SETTEXT on with its arguments.
    BaseWnd wnd;
    // A system class, so the object is tied to a window that has a procedure of its own beneath
    // the layer's.
    ASSERT_TRUE(CreateTopLevel(wnd, "EDIT"));
    SetWindowTextA(wnd.m_hWnd, "kept");
    char text[16] = {};
    GetWindowTextA(wnd.m_hWnd, text, sizeof text);
    EXPECT_STREQ(text, "kept");
}

TEST_F(WinlibTest, DestroyingAWindowDetachesItsObjectSoThatItCanBeCreatedAgain) {
    BaseWnd parent;
    BaseWnd child;
    ASSERT_TRUE(CreateTopLevel(parent, PlainClass()));
    ASSERT_TRUE(child.Create(PlainClass(), "child", 0, RECT{0, 0, 10, 10}, &parent, 7));
    // The style handed to Create was 0: it adds WS_CHILD itself.
    EXPECT_EQ(child.GetStyle() & WS_CHILD, static_cast<DWORD>(WS_CHILD));
    EXPECT_EQ(::GetDlgCtrlID(child.GetSafeHwnd()), 7);
    EXPECT_EQ(::GetParent(child.GetSafeHwnd()), parent.GetSafeHwnd());
    // Kept apart, because the object's own handle is null once the window has gone.
    HWND oldChild = child.m_hWnd;

    // The child goes with its parent and learns of it.
    EXPECT_TRUE(parent.DestroyWindow());
    EXPECT_EQ(parent.m_hWnd, nullptr);
    EXPECT_EQ(child.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(oldChild), nullptr);

    // The same object is used again. This works because its handle was cleared; an object that
    // still has a window is refused a second one.
    ASSERT_TRUE(CreateTopLevel(parent, PlainClass()));
    EXPECT_NE(parent.m_hWnd, nullptr);
    EXPECT_EQ(CWnd::FromHandlePermanent(parent.m_hWnd), &parent);
}

TEST_F(WinlibTest, AnObjectThatGoesDestroysItsWindow) {
    HWND hwnd;
    {
        BaseWnd wnd;
        ASSERT_TRUE(CreateTopLevel(wnd, PlainClass()));
        // Copied out of the block, since the object and its handle are gone by the time the window
        // is asked about.
        hwnd = wnd.m_hWnd;
    }
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(CWnd::FromHandlePermanent(hwnd), nullptr);
}

TEST_F(WinlibTest, CreationFailsWithoutAParentForAChildAndWhenTheObjectHasAWindow) {
    BaseWnd wnd;
    EXPECT_FALSE(wnd.CreateEx(0, PlainClass(), "orphan", WS_CHILD, 0, 0, 10, 10, nullptr, nullptr));
    // The failed creation must leave the object without a window, so that it can be used for the
    // next one.
    EXPECT_EQ(wnd.m_hWnd, nullptr);
    ASSERT_TRUE(CreateTopLevel(wnd, PlainClass()));
    HWND first = wnd.m_hWnd;
    EXPECT_FALSE(CreateTopLevel(wnd, PlainClass()));
    // The refused second creation must not have cost the object the window it had.
    EXPECT_EQ(wnd.m_hWnd, first);
}

TEST_F(WinlibTest, TemporaryObjectsLastUntilIdleTimeAndNeverOwnTheirWindows) {
    // Made by the system's own function, so the layer has no object for it until FromHandle is
    // asked.
    HWND foreign = CreateWindowExA(0, "STATIC", "foreign", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                   nullptr, GetModuleHandleA(nullptr), nullptr);
    ASSERT_NE(foreign, nullptr);
    CWnd* temporary = CWnd::FromHandle(foreign);
    ASSERT_NE(temporary, nullptr);
    // While the temporary object lasts, the same handle gives the same object.
    EXPECT_EQ(CWnd::FromHandle(foreign), temporary);
    EXPECT_EQ(CWnd::FromHandlePermanent(foreign), nullptr);
    EXPECT_EQ(CWnd::FromHandle(nullptr), nullptr);

    TestApp* app = static_cast<TestApp*>(AfxGetApp());
    ASSERT_NE(app, nullptr);
    // The first idle call asks for another and the second says that nothing is left to do. After
    // both, the map is empty and `temporary` must not be used any more.
    EXPECT_TRUE(app->OnIdle(0));
    EXPECT_FALSE(app->OnIdle(1));
    EXPECT_TRUE(AfxGetModuleThreadState()->m_temporaryMap.empty());
    EXPECT_TRUE(IsWindow(foreign));
    // No object owns this window, so the test has to destroy it itself.
    DestroyWindow(foreign);
}

TEST_F(WinlibTest, NoExceptionLeavesTheWindowProcedureAndTheCallersStateComesBack) {
    BaseWnd wnd;
    ASSERT_TRUE(CreateTopLevel(wnd, PlainClass()));
    // Stands for a caller with a state of its own, so that a switch to the module's state and back
    // can be seen.
    AFX_MODULE_STATE callerState;
    AFX_MODULE_STATE* before = AfxSetModuleState(&callerState);
    for (auto kind : {BaseWnd::Throw::Layer, BaseWnd::Throw::Standard, BaseWnd::Throw::Other}) {
        wnd.toThrow = kind;
        // Reset in each turn, or a value left by the turn before could pass for this one's.
        wnd.stateInHandler = nullptr;
        EXPECT_EQ(::SendMessageA(wnd.m_hWnd, kThrow, 0, 0), 0);
        EXPECT_EQ(wnd.stateInHandler, AfxGetStaticModuleState());
        EXPECT_EQ(AfxGetModuleState(), &callerState);
    }
    wnd.toThrow = BaseWnd::Throw::None;
    EXPECT_EQ(::SendMessageA(wnd.m_hWnd, kThrow, 0, 0), 1);
    // `callerState` is a local, so it must not stay current after the test has ended.
    AfxSetModuleState(before);
}

class FailingCreateWnd : public CWnd {
protected:
    // The exception must not reach the system's code that sent WM_CREATE; it has to come out as a
    // failed creation and an object without a window.
    LRESULT OnCreateMessage(WPARAM, LPARAM) { throw std::runtime_error("no"); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(FailingCreateWnd, CWnd)
ON_MESSAGE(WM_CREATE, OnCreateMessage)
END_MESSAGE_MAP()

TEST_F(WinlibTest, AThrowingCreateHandlerFailsTheCreation) {
    FailingCreateWnd wnd;
    EXPECT_FALSE(CreateTopLevel(wnd, PlainClass()));
    EXPECT_EQ(wnd.m_hWnd, nullptr);
}

class TakingWnd : public CWnd {
public:
    // Claims key presses and leaves every other message to be handled as usual.
    BOOL PreTranslateMessage(MSG* msg) override { return msg->message == WM_KEYDOWN; }
};

TEST_F(WinlibTest, PreTranslationWalksFromTheWindowUpThroughItsParents) {
    TakingWnd parent;
    // A plain CWnd, so a message to it that is reported as taken must have been taken by the
    // parent.
    CWnd child;
    ASSERT_TRUE(CreateTopLevel(parent, PlainClass()));
    ASSERT_TRUE(child.Create(PlainClass(), "child", 0, RECT{0, 0, 10, 10}, &parent, 1));
    CWinThread* thread = AfxGetThread();
    ASSERT_EQ(thread, AfxGetApp());
    MSG toChild{child.m_hWnd, WM_KEYDOWN, 0, 0, 0, {0, 0}};
    MSG otherMessage{child.m_hWnd, WM_CHAR, 0, 0, 0, {0, 0}};
    // A key press as well, but with no window there is nothing to start the walk from.
    MSG noWindow{nullptr, WM_KEYDOWN, 0, 0, 0, {0, 0}};
    EXPECT_TRUE(thread->PreTranslateMessage(&toChild));
    EXPECT_FALSE(thread->PreTranslateMessage(&otherMessage));
    EXPECT_FALSE(thread->PreTranslateMessage(&noWindow));
}

TEST_F(WinlibTest, AClassIsRegisteredOncePerAttributesAndGoesWithTheModule) {
    LPCSTR a = AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW);
    // Compares the pointers: the second call returns the very same name. For the other class
    // below, EXPECT_STRNE compares the texts.
    EXPECT_EQ(AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW), a);
    LPCSTR b = AfxRegisterWndClass(CS_HREDRAW);
    EXPECT_STRNE(a, b);

    WNDCLASSA wc;
    ASSERT_TRUE(GetClassInfoA(AfxGetInstanceHandle(), a, &wc));
    EXPECT_EQ(wc.style, static_cast<UINT>(CS_HREDRAW | CS_VREDRAW));
    EXPECT_EQ(wc.hCursor, nullptr);
    EXPECT_EQ(wc.hbrBackground, nullptr);
    EXPECT_EQ(wc.hIcon, nullptr);

    // A copy of the text, because `a` points into storage of the layer's own and AfxWinTerm closes
    // the layer down. No window of this class was made, as the system does not unregister a class
    // that still has one.
    const std::string name = a;
    AfxWinTerm();
    EXPECT_FALSE(GetClassInfoA(AfxGetInstanceHandle(), name.c_str(), &wc));
}

// Counts its living objects, which shows whether the handler's macros delete what was thrown. The
// destructor overrides a virtual one, so a deletion through CException* counts too.
struct Counted : CException {
    static inline int alive = 0;
    Counted() { ++alive; }
    ~Counted() override { --alive; }
};

TEST_F(WinlibTest, TheLayersExceptionsAreCaughtAsPointersAndDeleted) {
    bool caught = false;
    try {
        throw new Counted;
    } catch (CException* e) {
        caught = Counted::alive == 1 && e != nullptr;
        e->Delete();
    }
    EXPECT_TRUE(caught);
    EXPECT_EQ(Counted::alive, 0);
}

TEST(ModuleState, TheGuardRestoresExactlyWhatWasCurrentAlsoNone) {
    AFX_MODULE_STATE mine;
    // Starts from no state at all. The previous one is kept and put back by the last line.
    AFX_MODULE_STATE* original = AfxSetModuleState(nullptr);
    AFX_MODULE_STATE* defaultState = AfxGetModuleState();
    {
        AFX_MANAGE_STATE(&mine);
        EXPECT_EQ(AfxGetModuleState(), &mine);
    }
    // With none set, AfxGetModuleState gives a default one. Getting that same one again shows that
    // the guard put back the absence of a state.
    EXPECT_EQ(AfxGetModuleState(), defaultState);

    AFX_MODULE_STATE caller;
    AfxSetModuleState(&caller);
    try {
        AFX_MANAGE_STATE(&mine);
        // Leaves the block by an exception, so the guard has to do its work while the stack
        // unwinds.
        throw 1;
    } catch (int) {
        EXPECT_EQ(AfxGetModuleState(), &caller);
    }
    // The call hands back what was current, so this one line checks that `caller` was still in
    // place and takes it out before it goes out of scope.
    EXPECT_EQ(AfxSetModuleState(original), &caller);
}

}  // namespace
