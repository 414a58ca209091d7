// ewdat: reads, checks, writes, edits and salvages the plugin's data file.
#include <iostream>
#include <optional>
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

#include "win/CodePage.h"
#include "win/Unique.h"

namespace {

using ew::win::Fit;

// As Windows programs convert by default (best fit): what cannot be carried still gives a text.
std::string Narrow(std::wstring_view wide, unsigned codePage) {
    return ew::win::FromUtf16(wide, codePage, Fit::BestFit).value_or(std::string());
}

std::wstring Widen(const std::string& utf8) {
    return ew::win::ToUtf16(utf8, CP_UTF8, Fit::BestFit).value_or(std::wstring());
}

// The arguments as the system holds them (UTF-16), in UTF-8: the ANSI argv would already have
// lost what the code page lacks, a URL's characters included.
std::vector<std::string> Arguments() {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) return args;
    const ew::win::UniqueHLocal owner(wide);
    for (int i = 1; i < count; ++i) args.push_back(Narrow(wide[i], CP_UTF8));
    return args;
}

ew::ewdat::Environment::Kind KindOf(const std::string& utf8) {
    using Kind = ew::ewdat::Environment::Kind;
    const DWORD attributes = GetFileAttributesW(Widen(utf8).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? Kind::Folder : Kind::File;
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? Kind::Missing
                                                                          : Kind::Unknown;
}

// The file a path names, as the system tells one file from another: its volume and its index
// there, whatever the path's case, separators or links.
struct FileIdentity {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    bool operator==(const FileIdentity& o) const {
        return volume == o.volume && high == o.high && low == o.low;
    }
};

std::optional<FileIdentity> IdentityOf(const std::string& utf8) {
    // No access asked, and every sharing allowed: only the file's information is read, and no
    // save of a running host is hindered.
    const HANDLE file =
        CreateFileW(Widen(utf8).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION information{};
    const BOOL ok = GetFileInformationByHandle(file, &information);
    CloseHandle(file);
    if (!ok) return std::nullopt;
    return FileIdentity{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                        information.nFileIndexLow};
}

}  // namespace

int main() {
    // The JSON goes out as it is: no line-end translation.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> args = Arguments();
    auto files = ew::store::MakePlatformFiles();
    auto protection = ew::store::MakePlatformSeal();
    ew::ewdat::Environment env{*files, *protection};
    env.nativePath = [](const std::string& p) { return Narrow(Widen(p), CP_ACP); };
    env.kindOf = KindOf;
    env.sameFile = [](const std::string& a, const std::string& b) {
        const std::optional<FileIdentity> first = IdentityOf(a);
        return first && first == IdentityOf(b);
    };
    env.readOnly = [](const std::string& utf8) {
        const DWORD attributes = GetFileAttributesW(Widen(utf8).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
               (attributes & FILE_ATTRIBUTE_READONLY);
    };
    // The store's reasons come in the ANSI code page.
    env.systemText = [](const std::string& text) {
        return Narrow(ew::win::ToUtf16(text, CP_ACP).value_or(std::wstring()), CP_UTF8);
    };
    return ew::ewdat::Run(args, env, std::cout, std::cerr);
}

#else

#include <sys/stat.h>

#include <cerrno>

#include "AddressRoom.h"

int main(int argc, char** argv) {
    // Under a limit on its memory that leaves almost nothing once the program is loaded, the C++
    // runtime may have found no room for the reserve it throws std::bad_alloc from, and the
    // first allocation that fails would end the program: that is said before anything can.
    if (!ew::ewdat::HasRoomFor(ew::ewdat::kRoomToStart))
        return ew::ewdat::NotEnoughMemory(std::cerr, ew::ewdat::FirstFile(argc - 1, argv + 1));
    std::vector<std::string> args(argv + 1, argv + argc);
    auto files = ew::store::MakePlatformFiles();
    auto protection = ew::store::MakePlatformSeal();
    ew::ewdat::Environment env{*files, *protection};
    env.kindOf = [](const std::string& path) {
        using Kind = ew::ewdat::Environment::Kind;
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0)
            return S_ISDIR(info.st_mode) ? Kind::Folder : Kind::File;
        return errno == ENOENT || errno == ENOTDIR ? Kind::Missing : Kind::Unknown;
    };
    // One file is one device's inode, whatever path leads to it.
    env.sameFile = [](const std::string& a, const std::string& b) {
        struct stat first {
        }, second{};
        return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
               first.st_dev == second.st_dev && first.st_ino == second.st_ino;
    };
    // By its mode, not by access(): a user who may write any file (root) still does not write
    // over one that is marked not to be changed.
    env.readOnly = [](const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
               (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    };
    return ew::ewdat::Run(args, env, std::cout, std::cerr);
}

#endif
