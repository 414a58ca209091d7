// The steps that drive the plugin's exports and callbacks.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include <chrono>
#include <cstdint>

#include "Steps.h"

namespace spxhost {
namespace {

using nlohmann::ordered_json;

// A window handle as the host sees it: a 32-bit number.
int64_t HandleValue(HWND hwnd) { return static_cast<int64_t>(reinterpret_cast<uintptr_t>(hwnd)); }

// True when `address` lies inside the loaded image of `module`.
bool PointsInto(HMODULE module, const void* address) {
    auto base = reinterpret_cast<const uint8_t*>(module);
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    auto p = static_cast<const uint8_t*>(address);
    return p >= base && p < base + nt->OptionalHeader.SizeOfImage;
}

// What the host puts into the slot that is its own, to see that the plugin leaves it alone.
constexpr uint32_t kSlot0Marker = 0x48585053;  // "SPXH"
// The unread second argument of DestroyPanel and HostNotify.
constexpr int32_t kUnreadValue = 0x12345678;

void Info(Host& host, const std::vector<std::string>&) {
    // The word is 16 bits wide: only those bits of the result register count.
    const uint32_t word = host.CallPlugin("SPX_GetPluginInfo", host.GetPluginInfo());
    host.EmitLine(ordered_json{{"step", "info"}, {"result", word}});
}

void Init(Host& host, const std::vector<std::string>&) {
    SpxPluginCallbacks& table = host.Callbacks();
    table.hostSlot = kSlot0Marker;
    const int32_t result = host.CallPlugin("SPX_Initialize", host.Initialize(), &table);
    const void* slots[] = {
        reinterpret_cast<const void*>(table.CreatePanel),
        reinterpret_cast<const void*>(table.DestroyPanel),
        reinterpret_cast<const void*>(table.HostNotify),
        reinterpret_cast<const void*>(table.ShowPanelMenu),
        reinterpret_cast<const void*>(table.PreTranslateHostMessage),
        reinterpret_cast<const void*>(table.RunIdle),
    };
    int intoModule = 0;
    for (const void* slot : slots) intoModule += slot && PointsInto(host.Module(), slot);
    host.EmitLine(ordered_json{{"step", "init"},
                               {"result", result},
                               {"slot0_kept", table.hostSlot == kSlot0Marker},
                               {"callbacks", intoModule}});
}

void CreatePanelIn(Host& host, const char* name, HWND parent) {
    HWND panel = host.CallPlugin("CreatePanel", host.Callbacks().CreatePanel, host.Record(), parent);
    if (panel) host.SetLastPanel(panel);
    host.EmitLine(ordered_json{{"step", name}, {"result", HandleValue(panel)}});
}

void CreatePanel(Host& host, const std::vector<std::string>&) {
    CreatePanelIn(host, "create-panel", host.PanelParent());
}

void CreatePanelNull(Host& host, const std::vector<std::string>&) {
    CreatePanelIn(host, "create-panel-null", nullptr);
}

void DestroyPanel(Host& host, const std::vector<std::string>&) {
    const int result =
        host.CallPlugin("DestroyPanel", host.Callbacks().DestroyPanel, host.Record(), kUnreadValue);
    host.EmitLine(ordered_json{{"step", "destroy-panel"}, {"result", result}});
}

void Notify(Host& host, const std::vector<std::string>&) {
    const int result =
        host.CallPlugin("HostNotify", host.Callbacks().HostNotify, host.Record(), kUnreadValue);
    host.EmitLine(ordered_json{{"step", "notify"}, {"result", result}});
}

void NewHost(Host& host, const std::vector<std::string>&) {
    host.SwitchRecord();
    host.EmitLine(ordered_json{{"step", "new-host"}, {"host", host.RecordNumber()}});
}

// The host's message loop: every message goes to PreTranslateHostMessage before it is
// dispatched, and RunIdle runs when the queue is empty. Ends after an idle pass that left the
// queue empty, or after half a second whatever arrives.
void Pump(Host& host, const std::vector<std::string>&) {
    const DWORD start = GetTickCount();
    auto inTime = [start] { return GetTickCount() - start < 500; };
    SpxPluginCallbacks& table = host.Callbacks();
    int nonZero = 0;
    MSG msg;
    while (inTime()) {
        while (inTime() && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (host.CallPlugin("PreTranslateHostMessage", table.PreTranslateHostMessage, &msg) !=
                0)
                ++nonZero;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (!inTime()) break;
        host.CallPlugin("RunIdle", table.RunIdle);
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) break;
    }
    // Every pre-translation must answer 0; the count of those that did not shows a fault.
    host.EmitLine(ordered_json{{"step", "pump"}, {"pretranslate_nonzero", nonZero}});
}

void Unload(Host& host, const std::vector<std::string>&) {
    host.Unload();
    HWND panel = host.LastPanel();
    host.EmitLine(
        ordered_json{{"step", "unload"}, {"panel_window_alive", panel && IsWindow(panel)}});
}

// The process's open kernel handles. Where the system reports none (Wine does), they are
// counted one by one: every handle value is a multiple of four, only an open one has handle
// information, and a new handle takes the lowest free value, so the open ones end well before
// a long run of free values.
DWORD KernelHandles() {
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0) return count;
    count = 0;
    constexpr uintptr_t kFreeRun = 4 * 2048;
    for (uintptr_t value = 4, lastOpen = 0; value - lastOpen <= kFreeRun; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
            ++count;
            lastOpen = value;
        }
    }
    return count;
}

BOOL CALLBACK CountChild(HWND, LPARAM count) {
    ++*reinterpret_cast<DWORD*>(count);
    return TRUE;
}

// A top-level window of this process, and every window below it.
BOOL CALLBACK CountWindow(HWND hwnd, LPARAM count) {
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    if (process != GetCurrentProcessId()) return TRUE;
    ++*reinterpret_cast<DWORD*>(count);
    EnumChildWindows(hwnd, CountChild, count);
    return TRUE;
}

// The process's USER objects. Where the system reports none (Wine does), its windows are
// counted, children included: what a panel that is never destroyed would leave.
DWORD UserObjects() {
    if (DWORD count = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS)) return count;
    DWORD windows = 0;
    EnumWindows(CountWindow, reinterpret_cast<LPARAM>(&windows));
    return windows;
}

// What the process holds now, for a soak to see that nothing grows: its private memory, its
// kernel, GDI and USER handles, and what the plugin holds of the host's.
void Stats(Host& host, const std::vector<std::string>&) {
    HANDLE self = GetCurrentProcess();
    PROCESS_MEMORY_COUNTERS_EX memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(self, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory);
    // The commit charge is the private memory; Wine reports it only as the page-file usage.
    const SIZE_T privateBytes = memory.PrivateUsage ? memory.PrivateUsage : memory.PagefileUsage;
    const DWORD handles = KernelHandles();
    host.EmitLine(ordered_json{{"step", "stats"},
                               {"private_bytes", static_cast<uint64_t>(privateBytes)},
                               {"handles", handles},
                               {"gdi_objects", GetGuiResources(self, GR_GDIOBJECTS)},
                               {"user_objects", UserObjects()},
                               {"com_refs", ComRefsOutstanding()},
                               {"bstrs", BstrsOutstanding()},
                               {"strings", host.StringsOutstanding()}});
}

// The wall time of the steps since the last `timing` (or the start), to a microsecond.
void Timing(Host& host, const std::vector<std::string>&) {
    const Host::StepTime time = host.TakeStepTime();
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(time.wall).count();
    host.EmitLine(ordered_json{
        {"step", "timing"}, {"steps", time.steps}, {"ms", static_cast<double>(us) / 1000}});
}

void PageStep(Host& host, const std::vector<std::string>& args) {
    host.ReplacePage(args[0]);
    host.EmitLine(ordered_json{{"step", "page"}});
}

}  // namespace

std::vector<StepDef> CoreSteps() {
    using N = StepDef::Needs;
    return {
        {"info", "", N::Module, Info, "SPX_GetPluginInfo"},
        {"init", "", N::Module, Init, "SPX_Initialize: the plugin fills its callbacks"},
        {"create-panel", "", N::Callbacks, CreatePanel, "CreatePanel in the host's window"},
        {"create-panel-null", "", N::Callbacks, CreatePanelNull, "CreatePanel with no parent"},
        {"destroy-panel", "", N::Callbacks, DestroyPanel, "DestroyPanel"},
        {"notify", "", N::Callbacks, Notify, "HostNotify"},
        {"new-host", "", N::Nothing, NewHost, "the callbacks pass the other host record"},
        {"pump", "", N::Callbacks, Pump,
         "the message loop with PreTranslateHostMessage and RunIdle, till idle"},
        {"unload", "", N::Module, Unload, "frees the module"},
        {"page", "FILE", N::Nothing, PageStep, "the browser shows this page from now on"},
        {"stats", "", N::Nothing, Stats,
         "the process's memory and handles, what the plugin holds of the host's"},
        {"timing", "", N::Nothing, Timing, "the wall time of the steps since the last timing"},
    };
}

}  // namespace spxhost
