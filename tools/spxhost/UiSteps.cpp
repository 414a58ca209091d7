// The steps that drive the panel and the context menu as a user would: through the real window
// system's buttons and menu, never by calling a command of the plugin.
#include <windows.h>

#include <cstdint>
#include <string>

#include "Steps.h"

namespace spxhost {
namespace {

using nlohmann::ordered_json;

// The panel that CreatePanel last returned, while its window exists.
HWND Panel(Host& host) {
    HWND panel = host.LastPanel();
    return panel && IsWindow(panel) ? panel : nullptr;
}

HWND PanelButton(Host& host, int id) {
    HWND panel = Panel(host);
    return panel ? GetDlgItem(panel, id) : nullptr;
}

int Number(const std::string& text) { return std::stoi(text); }

std::string CheckButtonId(const std::vector<std::string>& args) {
    return args[0] == "1" || args[0] == "2" ? "" : "takes the button's control id, 1 or 2";
}

std::string CheckSize(const std::vector<std::string>& args) {
    for (const std::string& arg : args) {
        if (arg.empty() || arg.size() > 5 ||
            arg.find_first_not_of("0123456789") != std::string::npos)
            return "takes a width and a height in pixels";
    }
    return "";
}

// BM_CLICK: the press and release of the mouse on the button, delivered before SendMessage
// returns. A button without width has no place to be clicked, as on the screen.
void Click(Host& host, const std::vector<std::string>& args) {
    const int id = Number(args[0]);
    bool clicked = false;
    if (HWND button = PanelButton(host, id)) {
        RECT rect{};
        GetWindowRect(button, &rect);
        if (rect.right - rect.left > 0 && rect.bottom - rect.top > 0) {
            SendMessageA(button, BM_CLICK, 0, 0);
            DrainMessages(host);
            clicked = true;
        }
    }
    host.EmitLine(ordered_json{{"step", "click"}, {"id", id}, {"clicked", clicked}});
}

// The host gives the panel this client size where it stands.
void Size(Host& host, const std::vector<std::string>& args) {
    const int width = Number(args[0]), height = Number(args[1]);
    bool moved = false;
    if (HWND panel = Panel(host)) {
        RECT frame{0, 0, width, height};
        AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongA(panel, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongA(panel, GWL_EXSTYLE)));
        RECT at{};
        GetWindowRect(panel, &at);
        MapWindowPoints(HWND_DESKTOP, GetParent(panel), reinterpret_cast<POINT*>(&at), 1);
        moved = MoveWindow(panel, at.left, at.top, frame.right - frame.left,
                           frame.bottom - frame.top, TRUE) != FALSE;
        DrainMessages(host);
    }
    host.EmitLine(
        ordered_json{{"step", "size"}, {"width", width}, {"height", height}, {"moved", moved}});
}

// Makes that button a default button, as a dialog manager would, to see what the panel does
// with the style afterwards.
void SetDefault(Host& host, const std::vector<std::string>& args) {
    const int id = Number(args[0]);
    HWND button = PanelButton(host, id);
    if (button) {
        SendMessageA(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        DrainMessages(host);
    }
    host.EmitLine(ordered_json{{"step", "set-default"}, {"id", id}, {"done", button != nullptr}});
}

// ----- inspect -----

std::string WindowText(HWND hwnd) {
    const int length = GetWindowTextLengthA(hwnd);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    text.resize(static_cast<size_t>(GetWindowTextA(hwnd, text.data(), length + 1)));
    return text;
}

int64_t Number64(uintptr_t value) { return static_cast<int64_t>(value); }

ordered_json Describe(HWND hwnd) {
    char className[256] = "";
    GetClassNameA(hwnd, className, sizeof className);
    const std::string name = WindowText(hwnd);
    const auto style = static_cast<DWORD>(GetWindowLongA(hwnd, GWL_STYLE));
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&rect), 2);
    const auto font = reinterpret_cast<HGDIOBJ>(SendMessageA(hwnd, WM_GETFONT, 0, 0));
    const char* fontName = !font                                      ? "none"
                           : font == GetStockObject(DEFAULT_GUI_FONT) ? "default_gui"
                                                                      : "other";
    ordered_json children = ordered_json::array();
    for (HWND child = GetWindow(hwnd, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        children.push_back(Describe(child));
    }
    return ordered_json{
        {"class", className},
        {"class_style", Number64(GetClassLongA(hwnd, GCL_STYLE))},
        {"class_brush", Number64(GetClassLongPtrA(hwnd, GCLP_HBRBACKGROUND))},
        {"class_cursor", Number64(GetClassLongPtrA(hwnd, GCLP_HCURSOR))},
        {"class_icon", Number64(GetClassLongPtrA(hwnd, GCLP_HICON))},
        {"name", AnsiToUtf8(name)},
        {"hex", Hex(name)},
        {"style", Number64(style)},
        {"exstyle", Number64(static_cast<DWORD>(GetWindowLongA(hwnd, GWL_EXSTYLE)))},
        {"id", GetDlgCtrlID(hwnd)},
        {"rect", {rect.left, rect.top, rect.right, rect.bottom}},
        {"visible", (style & WS_VISIBLE) != 0},
        {"font", fontName},
        {"children", children},
    };
}

void Inspect(Host& host, const std::vector<std::string>&) {
    HWND panel = Panel(host);
    host.EmitLine(
        ordered_json{{"step", "inspect"}, {"panel", panel ? Describe(panel) : ordered_json()}});
}

// ----- menu -----

// Watches the owner of the open menu: once the menu is up and idle, reads what it holds and
// presses one key in it, as the user would.
struct MenuDriver {
    UINT keyMessage = 0;  // WM_CHAR with a mnemonic, or WM_KEYDOWN with VK_ESCAPE
    WPARAM key = 0;
    WNDPROC ownerProc = nullptr;
    HMENU initialized = nullptr;  // from WM_INITMENUPOPUP, should the menu window not say
    int idles = 0;
    bool forcedClose = false;
    ordered_json items = ordered_json::array();
    ordered_json rect;
};

MenuDriver* g_driver = nullptr;

BOOL CALLBACK TakeMenuWindow(HWND hwnd, LPARAM out) {
    char className[16] = "";
    GetClassNameA(hwnd, className, sizeof className);
    if (lstrcmpA(className, "#32768") != 0 || !IsWindowVisible(hwnd)) return TRUE;
    *reinterpret_cast<HWND*>(out) = hwnd;
    return FALSE;
}

// The open popup menu's window: the visible one of the system's menu class on this thread.
HWND FindMenuWindow() {
    HWND found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), TakeMenuWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

ordered_json MenuItems(HMENU menu) {
    ordered_json items = ordered_json::array();
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOA info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_ID;
        GetMenuItemInfoA(menu, static_cast<UINT>(i), TRUE, &info);
        if (info.fType & MFT_SEPARATOR) {
            items.push_back(ordered_json{{"id", info.wID}, {"separator", true}});
            continue;
        }
        char text[512] = "";
        const int length =
            GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
        const std::string bytes(text, static_cast<size_t>(length > 0 ? length : 0));
        items.push_back(ordered_json{{"id", info.wID},
                                     {"text", AnsiToUtf8(bytes)},
                                     {"hex", Hex(bytes)},
                                     {"separator", false}});
    }
    return items;
}

void OnMenuIdle(MenuDriver& driver) {
    HWND menuWindow = FindMenuWindow();
    if (driver.idles++ == 0) {
        HMENU menu = menuWindow
                         ? reinterpret_cast<HMENU>(SendMessageA(menuWindow, MN_GETHMENU, 0, 0))
                         : nullptr;
        if (!menu) menu = driver.initialized;
        if (menu) driver.items = MenuItems(menu);
        if (menuWindow) {
            RECT r{};
            GetWindowRect(menuWindow, &r);
            driver.rect = {r.left, r.top, r.right, r.bottom};
        }
        const LPARAM keyData = driver.keyMessage == WM_KEYDOWN ? 0x00010001 : 1;
        PostMessageA(menuWindow ? menuWindow : GetFocus(), driver.keyMessage, driver.key, keyData);
        return;
    }
    // Still open after the key: the key chose nothing. Close the menu rather than wait forever,
    // and say so.
    driver.forcedClose = true;
    EndMenu();
}

LRESULT CALLBACK MenuOwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MenuDriver& driver = *g_driver;
    if (message == WM_INITMENUPOPUP) driver.initialized = reinterpret_cast<HMENU>(wParam);
    if (message == WM_ENTERIDLE && wParam == MSGF_MENU) OnMenuIdle(driver);
    return CallWindowProcA(driver.ownerProc, hwnd, message, wParam, lParam);
}

struct MenuChoice {
    const char* name;
    UINT keyMessage;
    WPARAM key;
};

// The letters after the ampersands of the entries, as the user sees them.
constexpr MenuChoice kMenuChoices[] = {
    {"restore", WM_CHAR, 'W'}, {"capture", WM_CHAR, 'G'},          {"clear", WM_CHAR, 'I'},
    {"about", WM_CHAR, 'A'},   {"dismiss", WM_KEYDOWN, VK_ESCAPE},
};

const MenuChoice* FindChoice(const std::string& name) {
    for (const MenuChoice& choice : kMenuChoices) {
        if (name == choice.name) return &choice;
    }
    return nullptr;
}

std::string CheckMenuChoice(const std::vector<std::string>& args) {
    return FindChoice(args[0]) ? "" : "takes restore, capture, clear, about or dismiss";
}

// ShowPanelMenu with the host's own window as owner at (400, 300); the entry is chosen through
// the menu's own keyboard handling while the callback waits in it. A menu step inside a message
// that a menu's command showed opens its menu while the first callback still runs: the owner
// stays subclassed once, and its driver is the innermost menu's.
void Menu(Host& host, const std::vector<std::string>& args) {
    const MenuChoice& choice = *FindChoice(args[0]);
    HWND owner = host.Window();
    MenuDriver driver;
    driver.keyMessage = choice.keyMessage;
    driver.key = choice.key;
    MenuDriver* const outer = g_driver;
    if (outer) {
        driver.ownerProc = outer->ownerProc;
    } else {
        driver.ownerProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MenuOwnerProc)));
    }
    g_driver = &driver;
    const int result = host.CallPlugin("ShowPanelMenu", host.Callbacks().ShowPanelMenu,
                                       host.Record(), owner, 400, 300);
    g_driver = outer;
    if (!outer) {
        SetWindowLongPtrA(owner, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(driver.ownerProc));
    }
    DrainMessages(host);
    ordered_json line{
        {"step", "menu"}, {"items", driver.items}, {"rect", driver.rect}, {"result", result}};
    if (driver.forcedClose) line["forced_close"] = true;
    host.EmitLine(line);
}

}  // namespace

std::vector<StepDef> UiSteps() {
    using N = StepDef::Needs;
    return {
        {"click", "1|2", N::Callbacks, Click, "clicks the panel's button of that id",
         CheckButtonId},
        {"size", "W H", N::Callbacks, Size, "gives the panel this client size", CheckSize},
        {"set-default", "1|2", N::Callbacks, SetDefault,
         "makes the panel's button of that id a default button", CheckButtonId},
        {"menu", "restore|capture|clear|about|dismiss", N::Callbacks, Menu,
         "ShowPanelMenu, then that entry chosen by its key", CheckMenuChoice},
        {"inspect", "", N::Callbacks, Inspect, "the panel's windows, their styles and texts"},
    };
}

}  // namespace spxhost
