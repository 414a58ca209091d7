#include "Ewdat.h"

#include <new>
#include <ostream>

#include "EwdatInternal.h"

namespace ew::ewdat {

namespace detail {

[[noreturn]] void Fail(int code, std::string message) { throw Failure{code, std::move(message)}; }

[[noreturn]] void FailAt(const std::string& file, std::string what, int code) {
    Fail(code, file + ": " + what);
}

// "1 page", "2 pages".
std::string Count(uint64_t n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

}  // namespace detail

using namespace detail;

const char* FirstFile(int count, const char* const* args) {
    const size_t at = FirstOperandAt(args, static_cast<size_t>(count));
    return at < static_cast<size_t>(count) ? args[at] : "";
}

int NotEnoughMemory(std::ostream& err, std::string_view file) {
    // Written piece by piece: joining the pieces would need memory.
    err << "ewdat: ";
    if (!file.empty()) err << file << ": ";
    err << "not enough memory\n";
    return kError;
}

int Run(const std::vector<std::string>& args, Environment& env, std::ostream& out,
        std::ostream& err) {
    // The file a failure that names none is about: the first one the command reads.
    const size_t fileAt = FirstOperandAt(args, args.size());
    const std::string_view file = fileAt < args.size() ? args[fileAt] : std::string_view();
    try {
        Command command = Parse(args);
        int code = kOk;
        if (command.name == "help") {
            out << HelpText();
        } else {
            if (command.name == "dump") {
                code = Dump(command, env, out, err);
            } else if (command.name == "check") {
                code = Check(command, env, out);
            } else if (command.name == "build") {
                code = Build(command, env);
            } else if (command.name == "salvage") {
                code = Salvage(command, env, out);
            } else {
                code = Remove(command, env, out);
            }
        }
        // Output cut short by a full disk must not pass for a whole one.
        if (!out.flush()) Fail(kError, "the standard output cannot be written");
        return code;
    } catch (const Failure& failure) {
        err << "ewdat: " << failure.message << "\n";
        return failure.code;
    } catch (const std::bad_alloc&) {
        return NotEnoughMemory(err, file);
    } catch (const std::exception& e) {
        err << "ewdat: ";
        if (!file.empty()) err << file << ": ";
        err << e.what() << "\n";
        return kError;
    }
}

}  // namespace ew::ewdat
