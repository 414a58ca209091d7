// The data-file tool: dump, check, build, remove and salvage, over the plugin's own codec and
// writer.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "store/Files.h"
#include "store/PasswordSeal.h"

namespace ew::ewdat {

// Exit codes.
inline constexpr int kOk = 0;
inline constexpr int kDamagedOrMissing = 1;  // a damaged file; no page for the URL; nothing
                                             // to salvage
inline constexpr int kError = 2;             // usage, I/O, not enough memory, a text the code
                                             // page cannot carry
inline constexpr int kNewer = 3;             // a file of a version above 100, or no data file

struct Environment {
    store::Files& files;
    store::PasswordSeal& protection;
    // Turns a path given on the command line (UTF-8) into the form `files` takes.
    std::function<std::string(const std::string&)> nativePath = [](const std::string& p) {
        return p;
    };
    // What the path given on the command line names; Unknown where that is not asked.
    enum class Kind { Unknown, Missing, File, Folder };
    std::function<Kind(const std::string&)> kindOf = [](const std::string&) {
        return Kind::Unknown;
    };
    // Whether two paths given on the command line name one file that is there, however each
    // names it ("./F", an absolute path, another case on Windows, a link): asked of the files
    // themselves. Unset, the paths are compared as `nativePath` gives them.
    std::function<bool(const std::string&, const std::string&)> sameFile = nullptr;
    // Whether the path given on the command line names a file that is there and read-only (no
    // write permission, the read-only attribute on Windows); false where that is not asked.
    std::function<bool(const std::string&)> readOnly = [](const std::string&) { return false; };
    // A text from the system (the reason in a store::FileRead) in UTF-8.
    std::function<std::string(const std::string&)> systemText = [](const std::string& t) {
        return t;
    };
};

// Runs one sub-command; `args` are the command-line arguments after the program name, in UTF-8.
// Results go to `out`, every error as one line to `err`. Returns the exit code.
int Run(const std::vector<std::string>& args, Environment& env, std::ostream& out,
        std::ostream& err);

// For a program that has no room to start: the file that `args` (after the program name, `count`
// of them) name first, as Run reads them ("" for none); and the one line that says memory ran
// out, naming that file (none when empty). Neither allocates. NotEnoughMemory returns kError.
const char* FirstFile(int count, const char* const* args);
int NotEnoughMemory(std::ostream& err, std::string_view file);

}  // namespace ew::ewdat
