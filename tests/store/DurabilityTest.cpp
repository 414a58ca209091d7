// What the POSIX files ask of the disk, seen from below: this program puts its own fsync and
// rename in front of the C library's, writes down each call with the file it names, and passes
// it on. A replace must flush the new file before it renames it, and flush the folder after.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "store/Files.h"
#include "store/Platform.h"

namespace {
std::vector<std::string> g_calls;
bool g_recording = false;

std::string PathOf(int fd) {
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    return n < 0 ? "?" : std::string(target, static_cast<size_t>(n));
}
}  // namespace

extern "C" int fsync(int fd) {
    if (g_recording) g_calls.push_back("fsync " + PathOf(fd));
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

extern "C" int rename(const char* from, const char* to) {
    if (g_recording) g_calls.push_back(std::string("rename ") + from + " " + to);
    return static_cast<int>(::syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}

namespace ew::store {
namespace {

namespace fs = std::filesystem;

TEST(DurabilityTest, AReplaceFlushesTheFileBeforeItsRenameAndTheFolderAfter) {
    const fs::path folder = fs::temp_directory_path() / ("ew-durability-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string dir = fs::canonical(folder).string();
    const std::string path = dir + "/Entrywarden.dat";
    std::unique_ptr<Files> files = MakePlatformFiles();

    g_calls.clear();
    g_recording = true;
    const FileDone done = ReplaceFileAtomically(*files, path, "new bytes");
    g_recording = false;
    ASSERT_TRUE(done) << done.reason;
    EXPECT_EQ(g_calls, (std::vector<std::string>{"fsync " + path + ".tmp",
                                                 "rename " + path + ".tmp " + path,
                                                 "fsync " + dir}));
    fs::remove_all(folder);
}

}  // namespace
}  // namespace ew::store
