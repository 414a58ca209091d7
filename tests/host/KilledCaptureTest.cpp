// Captures killed at random moments: spxhost.exe captures one new page after another into a data
// folder of its own and is ended with TerminateProcess (as abrupt as a kill: no code of the
// process runs again), again and again. After every kill the data file reads completely and holds
// exactly the pages of the captures reported stored, or of those and the one under way, never a
// mix, never empty; and the host started again over whatever the kill left behind (a temporary
// file too) loads the file and stores the next capture.
#include <gtest/gtest.h>
#include <windows.h>

#include <random>
#include <string>
#include <vector>

#include "BuiltFiles.h"
#include "ChildProcess.h"
#include "RecordBuilders.h"
#include "SameRecords.h"
#include "TemporaryFolder.h"
#include "store/DataFile.h"
#include "store/Platform.h"

namespace {

using ew::store::PageRecord;

constexpr int kKills = 40;
constexpr int kCapturesPerRun = 80;

std::string Note(int k) { return std::string(1500, static_cast<char>('a' + k % 26)); }

// Page k: three inputs after the document's HTML, BODY and FORM elements.
std::string PageDescription(int k) {
    const std::string n = std::to_string(k);
    return R"({"url":"https://site)" + n + R"(.example/","title":"Page )" + n +
           R"(","elements":[{"tag":"HTML"},{"tag":"BODY"},{"tag":"FORM"},)"
           R"({"tag":"INPUT","name":"user","type":"text","value":"user-)" +
           n +
           R"("},)"
           R"({"tag":"INPUT","name":"pin","type":"password","value":"pin-)" +
           n +
           R"("},)"
           R"({"tag":"INPUT","name":"note","type":"text","value":")" +
           Note(k) + R"("}]})";
}

PageRecord Captured(int k) {
    const std::string n = std::to_string(k);
    return ew::test::Page("https://site" + n + ".example/", "Page " + n,
                          {{"3_user", "text", "user-" + n},
                           {"4_pin", "password", "pin-" + n},
                           {"5_note", "text", Note(k)}});
}

// spxhost.exe capturing one page after another, its transcript read through a pipe as it
// comes, its errors the test's own.
class Capturer {
public:
    Capturer(const std::string& dataFolder, const std::string& pageFolder, int first)
        : child_(ew::test::SpxhostPath(), Arguments(dataFolder, pageFolder, first), out_.ChildEnd(),
                 GetStdHandle(STD_ERROR_HANDLE)) {
        out_.CloseChildEnd();
    }

    static std::string PagePath(const std::string& folder, int k) {
        return folder + "page-" + std::to_string(k) + ".json";
    }

    // Reads until the first capture is reported stored; false if the host ended before.
    bool WaitForFirstStored() {
        while (Stored() == 0) {
            if (!out_.ReadInto(output_)) return false;
        }
        return true;
    }

    // Ends the process at once; true if it was still running and so was killed.
    bool Kill() {
        const bool killed = TerminateProcess(child_.Process(), 137) != 0;
        const DWORD status = child_.Wait();
        while (out_.ReadInto(output_)) {
        }
        return killed && status == 137;
    }

    // Messages shown: the capture's stored message carries MB_ICONINFORMATION (64), the
    // failed-save message MB_ICONERROR (16).
    int Stored() const { return Count(R"("call":"ShowMessage","host":1,"flags":64,)"); }
    int Failed() const { return Count(R"("flags":16,)"); }
    const std::string& Output() const { return output_; }

private:
    static std::vector<std::string> Arguments(const std::string& dataFolder,
                                              const std::string& pageFolder, int first) {
        std::vector<std::string> args = {
            "--plugin", ew::test::PluginPath(),      "--data-dir", dataFolder,
            "--page",   PagePath(pageFolder, first), "init",       "create-panel"};
        for (int k = first; k < first + kCapturesPerRun; ++k) {
            if (k != first) args.insert(args.end(), {"page", PagePath(pageFolder, k)});
            args.insert(args.end(), {"click", "2"});
        }
        return args;
    }

    int Count(const std::string& piece) const {
        int n = 0;
        for (size_t at = output_.find(piece); at != std::string::npos;
             at = output_.find(piece, at + 1)) {
            ++n;
        }
        return n;
    }

    // Made before the child, which inherits its write end.
    ew::test::OutputPipe out_;
    ew::test::ChildProcess child_;
    std::string output_;
};

TEST(KilledCaptureTest, EveryKillLeavesTheCapturesReportedOrOneMoreWhole) {
    const ew::test::TemporaryFolder data("ew-killed-capture-data");
    const ew::test::TemporaryFolder pages("ew-killed-capture-pages");
    const std::string& dataFolder = data.Path();
    const std::string& pageFolder = pages.Path();
    const std::string path = data.File(ew::store::kDataFileName);
    const int pagesWritten = kKills * kCapturesPerRun + 1;
    for (int k = 1; k <= pagesWritten; ++k) {
        ew::test::WriteText(Capturer::PagePath(pageFolder, k), PageDescription(k));
    }
    std::unique_ptr<ew::store::Files> files = ew::store::MakePlatformFiles();
    std::unique_ptr<ew::store::PasswordSeal> protection = ew::store::MakePlatformSeal();

    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause(0, 60);  // milliseconds after the first capture

    int onDisk = 0;
    int kills = 0, temporaryLeft = 0, underWay = 0;
    std::vector<PageRecord> expected;
    for (int run = 1; run <= kKills; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        Capturer capturer(dataFolder, pageFolder, onDisk + 1);
        const bool stored = capturer.WaitForFirstStored();
        Sleep(static_cast<DWORD>(pause(random)));
        if (capturer.Kill()) ++kills;
        ASSERT_TRUE(stored) << capturer.Output();
        ASSERT_EQ(capturer.Failed(), 0) << capturer.Output();
        const int reported = onDisk + capturer.Stored();

        const ew::store::FileRead file = files->ReadAll(path);
        ASSERT_EQ(file.status, ew::store::FileRead::Status::Read);
        const ew::store::DecodeResult decoded =
            ew::store::DecodeStore(file.bytes, protection.get());
        ASSERT_EQ(decoded.verdict.status, ew::store::FileStatus::Complete)
            << decoded.verdict.damage;
        onDisk = static_cast<int>(decoded.pages.size());
        ASSERT_TRUE(onDisk == reported || onDisk == reported + 1)
            << "the file holds " << onDisk << " pages, " << reported << " were reported stored";
        while (static_cast<int>(expected.size()) < onDisk) {
            expected.push_back(Captured(static_cast<int>(expected.size()) + 1));
        }
        expected.resize(onDisk);
        ASSERT_TRUE(ew::test::SameRecords(decoded.pages, expected));
        // Nothing after the last page: the file is one writer's image as a whole.
        const ew::store::DecodeResult carried = ew::store::DecodeStore(file.bytes, nullptr);
        ASSERT_EQ(ew::store::EncodeStore(carried.pages, nullptr, true).value(), file.bytes);
        if (onDisk != reported) ++underWay;
        if (GetFileAttributesA((path + ".tmp").c_str()) != INVALID_FILE_ATTRIBUTES) ++temporaryLeft;
    }
    std::printf(
        "%d runs, %d killed while capturing: the file held the capture under way %d "
        "times; %d kills left a temporary file behind; %d pages stored at the end\n",
        kKills, kills, underWay, temporaryLeft, onDisk);
    EXPECT_GT(kills, kKills / 2);
}

}  // namespace
