// Captures killed at random moments: spxhost.exe captures one new page after another into a data
// folder of its own and is ended with TerminateProcess (as abrupt as a kill: no code of the
// process runs again), again and again. After every kill the data file reads completely and holds
// exactly the pages of the captures reported stored, or of those and the one under way, never a
// mix, never empty; and the host started again over whatever the kill left behind (a temporary
// file too) loads the file and stores the next capture.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "SameRecords.h"
#include "store/DataFile.h"
#include "store/Platform.h"

namespace {

using ew::store::FieldInit;
using ew::store::FieldRecord;
using ew::store::PageRecord;

constexpr int kKills = 40;
constexpr int kCapturesPerRun = 80;

std::string WindowsPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::string NewFolder(const std::string& name) {
    char base[MAX_PATH];
    GetTempPathA(MAX_PATH, base);
    const std::string folder =
        std::string(base) + name + "-" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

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
    PageRecord page;
    page.url = "https://site" + n + ".example/";
    page.title = "Page " + n;
    page.fields = {FieldInit{"3_user", "text", "user-" + n},
                   FieldInit{"4_pin", "password", "pin-" + n},
                   FieldInit{"5_note", "text", Note(k)}};
    return page;
}

class Capturer {
public:
    Capturer(const std::string& dataFolder, const std::string& pageFolder, int first) {
        std::string command = WindowsPath(EW_SPXHOST_PATH) + " --plugin " +
                              WindowsPath(EW_PLUGIN_PATH) + " --data-dir " + dataFolder +
                              " --page " + PagePath(pageFolder, first) + " init create-panel";
        for (int k = first; k < first + kCapturesPerRun; ++k) {
            if (k != first) command += " page " + PagePath(pageFolder, k);
            command += " click 2";
        }
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE writeEnd = nullptr;
        EXPECT_TRUE(CreatePipe(&out_, &writeEnd, &inherit, 0));
        SetHandleInformation(out_, HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = writeEnd;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        EXPECT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                   nullptr, &startup, &process_));
        CloseHandle(writeEnd);
    }
    ~Capturer() {
        CloseHandle(out_);
        CloseHandle(process_.hProcess);
        CloseHandle(process_.hThread);
    }

    static std::string PagePath(const std::string& folder, int k) {
        return folder + "page-" + std::to_string(k) + ".json";
    }

    // Reads until the first capture is reported stored; false if the host ended before.
    bool WaitForFirstStored() {
        while (Stored() == 0) {
            if (!ReadMore()) return false;
        }
        return true;
    }

    // Ends the process at once; true if it was still running and so was killed.
    bool Kill() {
        const bool killed = TerminateProcess(process_.hProcess, 137) != 0;
        WaitForSingleObject(process_.hProcess, INFINITE);
        while (ReadMore()) {
        }
        DWORD status = 0;
        GetExitCodeProcess(process_.hProcess, &status);
        return killed && status == 137;
    }

    // Messages shown: the capture's stored message carries MB_ICONINFORMATION (64), the
    // failed-save message MB_ICONERROR (16).
    int Stored() const { return Count(R"("call":"ShowMessage","host":1,"flags":64,)"); }
    int Failed() const { return Count(R"("flags":16,)"); }
    const std::string& Output() const { return output_; }

private:
    bool ReadMore() {
        char buffer[4096];
        DWORD got = 0;
        if (!ReadFile(out_, buffer, sizeof buffer, &got, nullptr) || got == 0) return false;
        output_.append(buffer, got);
        return true;
    }
    int Count(const std::string& piece) const {
        int n = 0;
        for (size_t at = output_.find(piece); at != std::string::npos;
             at = output_.find(piece, at + 1)) {
            ++n;
        }
        return n;
    }

    HANDLE out_ = nullptr;
    PROCESS_INFORMATION process_{};
    std::string output_;
};

TEST(KilledCaptureTest, EveryKillLeavesTheCapturesReportedOrOneMoreWhole) {
    const std::string dataFolder = NewFolder("ew-killed-capture-data");
    const std::string pageFolder = NewFolder("ew-killed-capture-pages");
    const std::string path = dataFolder + ew::store::kDataFileName;
    DeleteFileA(path.c_str());
    DeleteFileA((path + ".tmp").c_str());
    const int pagesWritten = kKills * kCapturesPerRun + 1;
    for (int k = 1; k <= pagesWritten; ++k) {
        std::ofstream(Capturer::PagePath(pageFolder, k), std::ios::binary) << PageDescription(k);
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
        ASSERT_EQ(decoded.status, ew::store::DecodeResult::Status::Complete) << decoded.damage;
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
