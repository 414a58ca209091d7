// ewdat: reads, checks, writes and edits the plugin's data file.
#include <iostream>
#include <string>
#include <vector>

#include "Ewdat.h"
#include "store/Platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After <windows.h>, whose types it uses.
#include <shellapi.h>

namespace {

std::string Convert(const std::wstring& wide, unsigned codePage) {
    if (wide.empty()) return {};
    int length = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()),
                                     nullptr, 0, nullptr, nullptr);
    std::string bytes(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(),
                        length, nullptr, nullptr);
    return bytes;
}

std::wstring Widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(length > 0 ? static_cast<size_t>(length) : 0, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

// The arguments as the system holds them (UTF-16), in UTF-8: the ANSI argv would already have
// lost what the code page lacks, a URL's characters included.
std::vector<std::string> Arguments() {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return args;
    for (int i = 1; i < count; ++i) args.push_back(Convert(wide[i], CP_UTF8));
    LocalFree(wide);
    return args;
}

}  // namespace

int main() {
    // The JSON goes out as it is: no line-end translation.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> args = Arguments();
    auto files = ew::store::MakePlatformFiles();
    auto protection = ew::store::MakePlatformProtection();
    ew::ewdat::Environment env{*files, *protection,
                               [](const std::string& p) { return Convert(Widen(p), CP_ACP); }};
    return ew::ewdat::Run(args, env, std::cout, std::cerr);
}

#else

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto files = ew::store::MakePlatformFiles();
    auto protection = ew::store::MakePlatformProtection();
    ew::ewdat::Environment env{*files, *protection};
    return ew::ewdat::Run(args, env, std::cout, std::cerr);
}

#endif
