// The steps a soak needs besides the others: what the plugin made and holds, how questions are
// answered, and a data file that another program holds open so that saves fail.
#include <windows.h>
// After windows.h, which it needs.
#include <psapi.h>

#include "Holdings.h"
#include "Steps.h"
#include "page/FreedSearch.h"

namespace spxhost {
namespace {

using nlohmann::ordered_json;

// Wine answers GetGuiResources with 0 and ERROR_CALL_NOT_IMPLEMENTED; a process with a window
// holds GDI objects wherever they are reported.
bool GuiResourcesReported() {
    SetLastError(ERROR_SUCCESS);
    const DWORD gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    return gdi != 0 || GetLastError() != ERROR_CALL_NOT_IMPLEMENTED;
}

// Besides `stats` (the process's private memory and handles, and what the plugin holds of the
// host's): the code page the run has, its working set, what the plugin module made and has not
// let go of, and the messages it showed so far.
void Holdings(Host& host, const std::vector<std::string>&) {
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    const PluginHoldings made = CountPluginHoldings();
    const Host::MessageTally& messages = host.Tally();
    host.EmitLine(ordered_json{{"step", "holdings"},
                               {"code_page", GetACP()},
                               {"gui_resources_reported", GuiResourcesReported()},
                               {"working_set", static_cast<uint64_t>(memory.WorkingSetSize)},
                               {"plugin_heap_bytes", made.heapBytes},
                               {"plugin_heap_blocks", made.heapBlocks},
                               {"plugin_fonts", made.fonts},
                               {"plugin_other_gdi", made.otherGdi},
                               {"plugin_dcs", made.dcs},
                               {"plugin_menus", made.menus},
                               {"heap_allocations", made.heapAllocations},
                               {"fonts_made", made.fontsMade},
                               {"other_gdi_made", made.otherGdiMade},
                               {"menus_made", made.menusMade},
                               {"messages", host.MessagesShown()},
                               {"questions", messages.questions},
                               {"declined", messages.declined},
                               {"error_messages", messages.errors},
                               {"errors_while_held", messages.heldErrors},
                               {"freed_holding", FreedHolding()}});
}

// The bytes given in hexadecimal, two digits each; "" when they are not.
std::string FromHex(const std::string& hex) {
    auto digit = [](char c) {
        return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    };
    std::string bytes;
    if (hex.size() % 2 != 0) return bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::string();
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

std::string CheckHex(const std::vector<std::string>& args) {
    return FromHex(args[0]).empty() ? "takes bytes in hexadecimal (lower case), two digits each"
                                    : "";
}

// Every block of the plugin's heap and every BSTR it frees from now on is searched for these
// bytes before it goes; `holdings` tells how many held them (freed_holding, in the order of
// the searches).
void SearchFreedStep(Host& host, const std::vector<std::string>& args) {
    SearchFreedFor(FromHex(args[0]));
    host.EmitLine(ordered_json{{"step", "search-freed"}, {"bytes", args[0].size() / 2}});
}

std::string CheckYesNo(const std::vector<std::string>& args) {
    return args[0] == "yes" || args[0] == "no" ? "" : "takes yes or no";
}

// The answer to every later yes/no question, until the next `questions`.
void Questions(Host& host, const std::vector<std::string>& args) {
    host.SetQuestionAnswer(args[0] == "no" ? IDNO : IDYES);
    host.EmitLine(ordered_json{{"step", "questions"}, {"answer", args[0]}});
}

// Opens an existing file with no sharing at all, as a program that holds it would: the plugin
// can then neither read it nor replace it, so its saves fail until `release`.
void Hold(Host& host, const std::vector<std::string>& args) {
    ew::win::UniqueFile file(CreateFileA(args[0].c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
    const bool held = static_cast<bool>(file);
    if (held) host.HeldFiles()[args[0]] = std::move(file);
    host.EmitLine(ordered_json{{"step", "hold"}, {"held", held}});
}

void Release(Host& host, const std::vector<std::string>& args) {
    const bool released = host.HeldFiles().erase(args[0]) == 1;
    host.EmitLine(ordered_json{{"step", "release"}, {"released", released}});
}

}  // namespace

std::vector<StepDef> SoakSteps() {
    using N = StepDef::Needs;
    return {
        {"holdings", "", N::Nothing, Holdings,
         "what the plugin module made and holds, and its messages so far"},
        {"questions", "yes|no", N::Nothing, Questions,
         "the answer to the yes/no questions after --answers", CheckYesNo},
        {"hold", "PATH", N::Nothing, Hold, "opens the file with no sharing, so saves fail"},
        {"release", "PATH", N::Nothing, Release, "closes a file that hold opened"},
        {"search-freed", "HEX", N::Nothing, SearchFreedStep,
         "searches every block the plugin frees from now on for the bytes HEX (told by holdings)",
         CheckHex},
    };
}

}  // namespace spxhost
