#include "WindowHost.h"

#include <windowsx.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "Text.h"
#include "page/PageTesting.h"
#include "page/Utf8.h"

namespace spxhost {
namespace {

using nlohmann::ordered_json;

constexpr wchar_t kMainClass[] = L"SpxHostMain";
constexpr wchar_t kStripClass[] = L"SpxHostStrip";
constexpr char kBoxCaption[] = "spxhost";
constexpr int kHeaderHeight = 58;
constexpr int kStripWidth = 240;
constexpr int kPanelTop = 64;
constexpr int kPanelHeight = 100;
// The strip's room below the panel, where a right click opens the plugin's menu: enough for
// the whole menu to open inside the window.
constexpr int kMenuRoom = 160;
constexpr int kStripMargin = 10;
// While a message box is up, this timer looks for it: the box's own loop dispatches the timer,
// and only after the box has painted, since timers come last.
constexpr UINT_PTR kBoxTimer = 1;
constexpr UINT kBoxTimerPeriod = 50;

WindowHost* g_window = nullptr;

int64_t HandleValue(HWND hwnd) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(hwnd)); }

RECT ScreenRect(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return r;
}

// Where the window's title is written in its title bar: the bar past the icon, less the
// minimize, maximize and close buttons at its right end.
RECT CaptionRect(HWND window) {
    TITLEBARINFO info{};
    info.cbSize = sizeof info;
    if (!GetTitleBarInfo(window, &info)) return RECT{};
    RECT r = info.rcTitleBar;
    r.right = std::max(r.left, r.right - 3 * GetSystemMetrics(SM_CXSIZE));
    return r;
}

// The children of `parent` with their control IDs, texts and screen rectangles. The texts are
// read as ANSI, as the plugin set them.
ordered_json Children(HWND parent) {
    ordered_json list = ordered_json::array();
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        char text[256] = {};
        GetWindowTextA(child, text, sizeof text);
        list.push_back(ordered_json{{"id", GetDlgCtrlID(child)},
                                    {"text", AnsiToUtf8(text)},
                                    {"rect", RectJson(ScreenRect(child))},
                                    {"visible", IsWindowVisible(child) != FALSE}});
    }
    return list;
}

struct WindowSearch {
    const wchar_t* cls;
    HWND owner;  // nullptr: any
    std::vector<HWND> except;
    HWND found = nullptr;
};

BOOL CALLBACK FindVisible(HWND hwnd, LPARAM lParam) {
    auto* search = reinterpret_cast<WindowSearch*>(lParam);
    wchar_t cls[16] = {};
    GetClassNameW(hwnd, cls, 16);
    if (lstrcmpW(cls, search->cls) == 0 && IsWindowVisible(hwnd) &&
        (!search->owner || GetWindow(hwnd, GW_OWNER) == search->owner) &&
        std::find(search->except.begin(), search->except.end(), hwnd) == search->except.end()) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// A visible window of this thread of the class given (and owned by `owner`), other than those
// in `except`, or nullptr.
HWND FindThreadWindow(const wchar_t* cls, HWND owner, std::vector<HWND> except = {}) {
    WindowSearch search{cls, owner, std::move(except)};
    EnumThreadWindows(GetCurrentThreadId(), FindVisible, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace

WindowHost::WindowHost(Host& host, BrowserPage& page, Emit emit)
    : host_(host), page_(page), emit_(std::move(emit)) {
    g_window = this;
    SpxHost* record = host_.Record();
    hostQuery_ = record->Query;
    hostShowMessage_ = record->ShowMessage;
    record->Query = QuerySlot;
    record->ShowMessage = ShowMessageSlot;

    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    // Tahoma at the size of the system's message font: its Latin letters are crisp, and the
    // system links it to a CJK font for the page's Chinese texts.
    LOGFONTW face = metrics.lfMessageFont;
    lstrcpynW(face.lfFaceName, L"Tahoma", LF_FACESIZE);
    face.lfCharSet = DEFAULT_CHARSET;
    font_.Reset(CreateFontIndirectW(&face));
    // The heading in the system's caption face, bold, a third larger than the text: the face
    // the system draws its own bold titles in, with a bold of its own for both scripts. Tahoma's
    // bold comes out no bolder than its regular at this size, beside bold Chinese.
    LOGFONTW title = metrics.lfCaptionFont;
    title.lfWeight = FW_BOLD;
    title.lfHeight = face.lfHeight * 4 / 3;
    titleFont_.Reset(CreateFontIndirectW(&title));
}

WindowHost::~WindowHost() {
    view_.reset();
    if (main_ && IsWindow(main_)) DestroyWindow(main_);
    host_.SetPanelParent(nullptr);
    SpxHost* record = host_.Record();
    record->Query = hostQuery_;
    record->ShowMessage = hostShowMessage_;
    g_window = nullptr;
}

bool WindowHost::Open() {
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW wc{};
    wc.lpfnWndProc = MainProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = kMainClass;
    RegisterClassW(&wc);
    // The strip draws its background under the panel, which draws none of its own: no
    // WS_CLIPCHILDREN on it.
    wc.lpfnWndProc = StripProc;
    wc.hIcon = nullptr;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kStripClass;
    RegisterClassW(&wc);

    const ordered_json description = DescribePage(page_);
    auto text = [](const ordered_json& v) { return DescribedText(v); };
    const std::wstring pageTitle = text(description["title"]);
    const std::wstring caption =
        pageTitle.empty() ? std::wstring(L"spxhost") : L"spxhost - " + pageTitle;
    main_ = CreateWindowExW(0, kMainClass, caption.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                            0, 0, 800, 600, nullptr, nullptr, instance, this);
    if (!main_) return false;
    title_ = CreateWindowExW(0, L"STATIC", pageTitle.c_str(),
                             WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 0, 0,
                             0, 0, main_, nullptr, instance, nullptr);
    url_ = CreateWindowExW(0, L"STATIC", text(description["url"]).c_str(),
                           WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX | SS_ENDELLIPSIS, 0, 0, 0,
                           0, main_, nullptr, instance, nullptr);
    SendMessageW(title_, WM_SETFONT, reinterpret_cast<WPARAM>(titleFont_.Get()), FALSE);
    SendMessageW(url_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
    view_ = std::make_unique<PageView>(main_, page_, font_.Get(), emit_);
    strip_ = CreateWindowExW(WS_EX_CLIENTEDGE, kStripClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                             main_, nullptr, instance, this);
    stripCaption_ =
        CreateWindowExW(0, L"STATIC", L"Entrywarden\r\nRight click here for the plugin's menu.",
                        WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, kStripMargin, kStripMargin,
                        kStripWidth - 2 * kStripMargin - 4, kPanelTop - 2 * kStripMargin, strip_,
                        nullptr, instance, nullptr);
    SendMessageW(stripCaption_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);

    // A window that shows the whole page when the screen has room for it, in two columns only
    // where they fit across the screen beside the strip, and tall enough for the plugin's menu
    // opened below the panel.
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    RECT edges{0, 0, 0, 0};
    AdjustWindowRectEx(&edges, WS_OVERLAPPEDWINDOW, FALSE, 0);
    const SIZE content =
        view_->ContentSize(work.right - work.left - (edges.right - edges.left) - kStripWidth);
    RECT frame{0, 0, content.cx + kStripWidth,
               std::max<LONG>(kHeaderHeight + content.cy, kPanelTop + kPanelHeight + kMenuRoom)};
    AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
    const int width = std::min<LONG>(frame.right - frame.left, work.right - work.left);
    const int height = std::min<LONG>(frame.bottom - frame.top, work.bottom - work.top);
    // In the middle of the screen, where the message boxes open too.
    MoveWindow(main_, work.left + (work.right - work.left - width) / 2,
               work.top + (work.bottom - work.top - height) / 2, width, height, FALSE);

    // Panel steps inside a message act on the panel in the strip, and a panel they create goes
    // there too.
    host_.SetPanelParent(strip_);
    if (host_.Callbacks().CreatePanel) {
        HWND panel =
            host_.CallPlugin("CreatePanel", host_.Callbacks().CreatePanel, host_.Record(), strip_);
        host_.SetLastPanel(panel);
        emit_(ordered_json{{"window", "create-panel"}, {"result", HandleValue(panel)}});
    }
    Layout();
    ShowWindow(main_, SW_SHOW);
    UpdateWindow(main_);
    SetForegroundWindow(main_);
    emit_(LayoutLine("ready"));
    return true;
}

void WindowHost::Run() {
    SpxPluginCallbacks& table = host_.Callbacks();
    MSG msg;
    bool idle = true;
    for (;;) {
        // RunIdle once whenever the queue has run dry, as the host's own loop does.
        while (idle && !PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
            if (table.RunIdle) host_.CallPlugin("RunIdle", table.RunIdle);
            idle = false;
        }
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        idle = true;
        if (table.PreTranslateHostMessage &&
            host_.CallPlugin("PreTranslateHostMessage", table.PreTranslateHostMessage, &msg) != 0)
            continue;
        if (main_ && IsDialogMessageW(main_, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

void WindowHost::Layout() {
    RECT client;
    GetClientRect(main_, &client);
    const int stripLeft = std::max<LONG>(0, client.right - kStripWidth);
    MoveWindow(title_, 12, 8, stripLeft - 24, 24, TRUE);
    MoveWindow(url_, 12, 34, stripLeft - 24, 18, TRUE);
    view_->Move(RECT{0, kHeaderHeight, stripLeft, client.bottom});
    MoveWindow(strip_, stripLeft, 0, client.right - stripLeft, client.bottom, TRUE);
    if (HWND panel = Panel()) {
        RECT inner;
        GetClientRect(strip_, &inner);
        // The host decides the panel's size; the panel lays its buttons out from it.
        MoveWindow(panel, kStripMargin, kPanelTop, inner.right - 2 * kStripMargin, kPanelHeight,
                   TRUE);
    }
}

ordered_json WindowHost::LayoutLine(const char* what) const {
    ordered_json panel = nullptr;
    if (HWND window = Panel()) {
        panel = ordered_json{{"rect", RectJson(ScreenRect(window))}, {"buttons", Children(window)}};
    }
    RECT page{};
    GetClientRect(view_->Window(), &page);
    MapWindowPoints(view_->Window(), nullptr, reinterpret_cast<POINT*>(&page), 2);
    return ordered_json{{"window", what},
                        {"rect", RectJson(ScreenRect(main_))},
                        {"caption", RectJson(CaptionRect(main_))},
                        {"heading", RectJson(ScreenRect(title_))},
                        {"page", RectJson(page)},
                        {"strip", RectJson(ScreenRect(strip_))},
                        {"panel", panel},
                        {"inputs", view_->Describe()},
                        {"frames", view_->DescribeFrames()}};
}

void WindowHost::ShowMenuAt(int x, int y) {
    if (!host_.Callbacks().ShowPanelMenu) return;
    emit_(ordered_json{{"window", "menu-open"}, {"x", x}, {"y", y}});
    menuReported_ = false;
    const int result = host_.CallPlugin("ShowPanelMenu", host_.Callbacks().ShowPanelMenu,
                                        host_.Record(), main_, x, y);
    emit_(ordered_json{{"window", "menu-closed"}, {"result", result}});
}

void WindowHost::ReportMenu() {
    HWND menuWindow = FindThreadWindow(L"#32768", nullptr);
    if (!menuWindow) return;
    menuReported_ = true;
    auto menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
    ordered_json items = ordered_json::array();
    const int count = menu ? GetMenuItemCount(menu) : 0;
    for (int i = 0; i < count; ++i) {
        RECT r{};
        GetMenuItemRect(nullptr, menu, static_cast<UINT>(i), &r);
        if (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & MF_SEPARATOR) {
            items.push_back(ordered_json{{"id", 0}, {"separator", true}, {"rect", RectJson(r)}});
            continue;
        }
        char text[256] = {};
        GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        items.push_back(ordered_json{{"id", GetMenuItemID(menu, i)},
                                     {"text", AnsiToUtf8(text)},
                                     {"separator", false},
                                     {"rect", RectJson(r)}});
    }
    emit_(ordered_json{
        {"window", "menu"}, {"rect", RectJson(ScreenRect(menuWindow))}, {"items", items}});
}

void WindowHost::ReportBox() {
    HWND box = box_->window;
    ordered_json buttons = ordered_json::array();
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t cls[16] = {};
        GetClassNameW(child, cls, 16);
        if (lstrcmpiW(cls, L"Button") != 0 || !IsWindowVisible(child)) continue;
        buttons.push_back(ordered_json{{"id", GetDlgCtrlID(child)},
                                       {"text", Utf16ToUtf8(WindowText(child))},
                                       {"rect", RectJson(ScreenRect(child))}});
    }
    emit_(ordered_json{{"window", "message-box"},
                       {"flags", box_->flags},
                       {"text", AnsiToUtf8(box_->text)},
                       {"rect", RectJson(ScreenRect(box))},
                       {"buttons", buttons}});
}

void WindowHost::Close() {
    if (Panel() && host_.Callbacks().DestroyPanel) {
        const int result =
            host_.CallPlugin("DestroyPanel", host_.Callbacks().DestroyPanel, host_.Record(), 0);
        emit_(ordered_json{{"window", "destroy-panel"}, {"result", result}});
    }
    // The page keeps what the controls hold before they go.
    view_.reset();
    DestroyWindow(main_);
}

int WindowHost::OnQuery(int code, void* arg, void* out) {
    // Read before the answer writes the view id; the data directory's query is the host's own,
    // which checks it there.
    const std::string breach =
        code == ew::spx::kQueryActiveView ? Host::QueryBreach(code, arg, out) : std::string();
    int result;
    if (code == ew::spx::kQueryActiveView) {
        result = page_.Query9(static_cast<int32_t*>(arg));
    } else if (code == ew::spx::kQueryBrowser) {
        result = page_.Query18(static_cast<int32_t>(reinterpret_cast<intptr_t>(arg)),
                               static_cast<void**>(out));
    } else {
        return hostQuery_(code, arg, out);  // the data directory: the host's own
    }
    emit_(ordered_json{
        {"call", "Query"}, {"host", host_.RecordNumber()}, {"code", code}, {"result", result}});
    host_.QueryBreached(host_.RecordNumber(), code, breach);
    return result;
}

int WindowHost::OnShowMessage(const char* text, unsigned flags) {
    Box box{text ? text : "", flags, host_.CountMessage(), nullptr, box_};
    box_ = &box;
    SetTimer(main_, kBoxTimer, kBoxTimerPeriod, nullptr);
    const int answer = MessageBoxA(main_, box.text.c_str(), kBoxCaption, flags);
    KillTimer(main_, kBoxTimer);
    box_ = box.under;
    emit_(ordered_json{{"call", "ShowMessage"},
                       {"host", host_.RecordNumber()},
                       {"flags", flags},
                       {"text", AnsiToUtf8(box.text)},
                       {"hex", Hex(box.text)},
                       {"answer", answer}});
    return answer;
}

void WindowHost::OnBoxTimer() {
    if (!box_ || box_->window) return;
    // The boxes under this one are up too, and owned by the same window.
    std::vector<HWND> under;
    for (const Box* b = box_->under; b; b = b->under) under.push_back(b->window);
    HWND window = FindThreadWindow(L"#32770", main_, under);
    if (!window) return;
    KillTimer(main_, kBoxTimer);
    box_->window = window;
    ReportBox();
    const int number = box_->number;
    host_.RunDuringMessage(number);
    // A panel the steps created is placed as the host places its own.
    Layout();
}

HWND WindowHost::Panel() const {
    HWND panel = host_.LastPanel();
    return panel && IsWindow(panel) ? panel : nullptr;
}

int __stdcall WindowHost::QuerySlot(int code, void* arg, void* out) {
    return g_window ? g_window->OnQuery(code, arg, out) : -1;
}

int __stdcall WindowHost::ShowMessageSlot(const char* text, unsigned flags) {
    return g_window ? g_window->OnShowMessage(text, flags) : 0;
}

LRESULT CALLBACK WindowHost::MainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_window && g_window->main_ == hwnd) return g_window->OnMain(message, wParam, lParam);
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

LRESULT WindowHost::OnMain(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE:
            if (view_) Layout();
            return 0;
        case WM_EXITSIZEMOVE:
            emit_(LayoutLine("layout"));
            return 0;
        case WM_TIMER:
            if (wParam == kBoxTimer) OnBoxTimer();
            return 0;
        case WM_ENTERIDLE:
            // The menu's modal loop says here that it waits for the user: the moment when a
            // script may look and choose.
            if (wParam == MSGF_MENU && !menuReported_) ReportMenu();
            return 0;
        case WM_CLOSE:
            Close();
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(main_, message, wParam, lParam);
    }
}

LRESULT CALLBACK WindowHost::StripProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CONTEXTMENU:
            // A right click anywhere in the strip, the panel and its buttons included (their
            // default handling passes it up): the plugin's menu at the cursor.
            if (g_window) {
                int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
                if (x == -1 && y == -1) {  // from the keyboard: at the strip's corner
                    RECT r = ScreenRect(hwnd);
                    x = r.right - kStripMargin;
                    y = r.top + kStripMargin;
                }
                g_window->ShowMenuAt(x, y);
            }
            return 0;
        case WM_CTLCOLORSTATIC:
            SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
            return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
        default:
            return DefWindowProcW(hwnd, message, wParam, lParam);
    }
}

}  // namespace spxhost
