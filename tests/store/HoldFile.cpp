// A Windows program that holds a file for a while, for the tests of programs that share a data
// folder: `hold_file lock PATH MS` takes the lock at PATH as a save does, `hold_file open PATH MS`
// holds PATH open for reading, sharing reading and deleting it, as a virus scanner does. It
// prints "held" once it holds, then lets go after MS milliseconds. Exit status 1 when it cannot.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "store/Platform.h"
#include "win/Unique.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: hold_file lock|open PATH MS\n");
        return 2;
    }
    const std::string what = argv[1];
    const std::string path = argv[2];
    const DWORD milliseconds = static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10));
    std::unique_ptr<ew::store::Files> files = ew::store::MakePlatformFiles();
    std::unique_ptr<ew::store::FileLock> lock;
    ew::win::UniqueFile file;
    if (what == "lock") {
        ew::store::FileDone done;
        lock = files->Lock(path, 0, done);
        if (!lock) {
            std::fprintf(stderr, "hold_file: %s\n", done.reason.c_str());
            return 1;
        }
    } else {
        file.Reset(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            std::fprintf(stderr, "hold_file: cannot open %s (%lu)\n", path.c_str(), GetLastError());
            return 1;
        }
    }
    std::printf("held\n");
    std::fflush(stdout);
    Sleep(milliseconds);
    return 0;
}
