// Saves killed at random moments, over the real files in a folder of their own: a writer process
// saves a growing store in a loop and is killed with SIGKILL, again and again. After every kill
// the data file reads completely and is byte for byte the image of the last save reported or of
// the one under way, never a mix of two, never empty; and the writer started again over whatever
// the kill left behind (a temporary file too) loads that file and saves again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Fakes.h"
#include "KilledSaveImages.h"
#include "store/DataFile.h"
#include "store/Platform.h"

extern char** environ;

namespace ew::store {
namespace {

namespace fs = std::filesystem;
namespace images = test::killed_save;

constexpr int kKills = 200;

// One run of the writer, up to its kill, and what it said.
struct WriterRun {
    std::vector<std::string> lines;
    int status = 0;
};

class Writer {
public:
    explicit Writer(const std::string& dir) {
        int pipeEnds[2];
        EXPECT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
        std::string program = EW_KILLED_SAVE_WRITER;
        std::string folder = dir;
        char* argv[] = {program.data(), folder.data(), nullptr};
        EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipeEnds[1]);
        out_ = pipeEnds[0];
    }

    // Reads lines until one begins with `prefix` or the writer ends; false if it ended.
    bool ReadUntil(const std::string& prefix) {
        for (;;) {
            for (; scanned_ < run_.lines.size(); ++scanned_) {
                if (run_.lines[scanned_].rfind(prefix, 0) == 0) {
                    ++scanned_;
                    return true;
                }
            }
            if (!ReadMore()) return false;
        }
    }

    WriterRun KillAndCollect() {
        ::kill(pid_, SIGKILL);
        while (ReadMore()) {
        }
        ::close(out_);
        ::waitpid(pid_, &run_.status, 0);
        return run_;
    }

private:
    bool ReadMore() {
        char buffer[4096];
        ssize_t n;
        do {
            n = ::read(out_, buffer, sizeof buffer);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return false;
        partial_.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = partial_.find('\n')) != std::string::npos;) {
            run_.lines.push_back(partial_.substr(0, end));
            partial_.erase(0, end + 1);
        }
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    WriterRun run_;
    size_t scanned_ = 0;
    std::string partial_;
};

// The number in the last line that begins with `prefix`, or -1.
int LastNumber(const std::vector<std::string>& lines, const std::string& prefix) {
    for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
        if (line->rfind(prefix, 0) == 0) return std::stoi(line->substr(prefix.size()));
    }
    return -1;
}

std::string Said(const WriterRun& run) {
    std::ostringstream text;
    for (const std::string& line : run.lines) text << line << '\n';
    return text.str();
}

TEST(KilledSaveTest, EveryKillLeavesTheLastSavedImageOrTheNextWhole) {
    const fs::path dir =
        fs::temp_directory_path() / ("ew-killed-save-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string dirText = dir.string() + "/";
    const std::string path = dirText + kDataFileName;
    std::unique_ptr<Files> files = MakePlatformFiles();
    test::ReversibleSeal protection;

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause(0, 15000);  // microseconds after the first save

    int onDisk = 0;  // the step whose image the file holds
    int temporaryLeft = 0, atLastSaved = 0, atNext = 0;
    for (int kill = 1; kill <= kKills; ++kill) {
        SCOPED_TRACE("kill " + std::to_string(kill));
        Writer writer(dirText);
        // The writer starts from what the previous kill left: the file it found is whole, and a
        // left-over temporary file does not keep it from saving.
        const bool saved = writer.ReadUntil("saved ");
        std::this_thread::sleep_for(std::chrono::microseconds(pause(random)));
        const WriterRun run = writer.KillAndCollect();
        ASSERT_TRUE(saved) << Said(run);
        ASSERT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGKILL) << Said(run);
        ASSERT_EQ(LastNumber(run.lines, "loaded "), onDisk) << Said(run);
        const int lastSaved = LastNumber(run.lines, "saved ");

        const FileRead file = files->ReadAll(path);
        ASSERT_EQ(file.status, FileRead::Status::Read);
        const DecodeResult decoded = DecodeStore(file.bytes, &protection);
        ASSERT_EQ(decoded.verdict.status, FileStatus::Complete) << decoded.verdict.damage;
        onDisk = static_cast<int>(decoded.pages.size());
        ASSERT_TRUE(onDisk == lastSaved || onDisk == images::NextStep(lastSaved))
            << "the file holds step " << onDisk << ", the last save reported was " << lastSaved;
        ASSERT_EQ(file.bytes, EncodeStore(images::Pages(onDisk), &protection).value());
        (onDisk == lastSaved ? atLastSaved : atNext)++;
        if (fs::exists(path + ".tmp")) ++temporaryLeft;
    }
    fs::remove_all(dir);
    std::printf(
        "%d kills: the file held the last save reported %d times and the save under way "
        "%d times; %d kills left a temporary file behind\n",
        kKills, atLastSaved, atNext, temporaryLeft);
}

}  // namespace
}  // namespace ew::store
