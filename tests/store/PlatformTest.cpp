// The platform's files and data protection, on the real file system: natively POSIX files and
// no protection; on Windows (under Wine in the test run) Win32 files and the user's protection.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include "Fakes.h"
#include "store/DataFile.h"
#include "store/Platform.h"
#include "store/StoreFile.h"

namespace ew::store {
namespace {

namespace fs = std::filesystem;

#ifndef _WIN32
// Sets or clears the immutable flag of a folder: no file can be made in it then, by root either,
// where a read-only mode stops only other users. False where the file system keeps no such flag.
bool SetImmutable(const std::string& folder, bool on) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return done;
}
#endif

class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / (std::string("ew-store-") + info->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        dirText_ = dir_.string() + static_cast<char>(fs::path::preferred_separator);
        path_ = dirText_ + kDataFileName;
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    static void Put(const std::string& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    fs::path dir_;
    std::string dirText_;
    std::string path_;
    std::unique_ptr<Files> files_ = MakePlatformFiles();
    std::unique_ptr<PasswordSeal> protection_ = MakePlatformSeal();
};

// A part of a file and its stamp: the stamp follows every write, also one of the same size.
TEST_F(PlatformTest, FilesReadAPartAndTellTheStamp) {
    EXPECT_EQ(files_->Stat(path_).status, FileStat::Status::NotFound);
    EXPECT_EQ(files_->Stat(dirText_ + "no-such-folder/x").status, FileStat::Status::NotFound);
    EXPECT_EQ(files_->ReadAt(path_, 0, 4).status, FileRead::Status::NotFound);
    EXPECT_EQ(files_->Stat(dir_.string()).status, FileStat::Status::Failed);
    EXPECT_EQ(files_->ReadAt(dir_.string(), 0, 4).status, FileRead::Status::Failed);
    ASSERT_TRUE(files_->WriteAndFlush(path_, "abcdef"));
    const struct {
        uint64_t offset;
        size_t count;
        const char* bytes;
    } parts[] = {{0, 4, "abcd"}, {0, 100, "abcdef"}, {2, 3, "cde"},
                 {4, 100, "ef"}, {6, 4, ""},         {100, 4, ""}};
    for (const auto& part : parts) {
        const FileRead read = files_->ReadAt(path_, part.offset, part.count);
        EXPECT_EQ(read.status, FileRead::Status::Read) << part.offset << "+" << part.count;
        EXPECT_EQ(read.bytes, part.bytes) << part.offset << "+" << part.count;
    }
    const FileRead start = files_->ReadAt(path_, 0, 4);
    const FileStat stat = files_->Stat(path_);
    ASSERT_EQ(stat.status, FileStat::Status::Exists);
    EXPECT_EQ(stat.stamp.size, 6u);
    EXPECT_EQ(stat.stamp, start.stamp);
    EXPECT_EQ(files_->ReadAll(path_).stamp, stat.stamp);

    // Rewritten at the same size: the write time tells it apart (set to a time well away, as
    // a file system may count its times in whole seconds).
    ASSERT_TRUE(files_->WriteAndFlush(path_, "ABCDEF"));
    fs::last_write_time(path_, fs::last_write_time(path_) + std::chrono::hours(1));
    EXPECT_NE(files_->Stat(path_).stamp, stat.stamp);
    EXPECT_EQ(files_->Stat(path_).stamp.size, 6u);
}

// Pieces come in file order, none longer than asked, with ReadAll's stamp and statuses.
TEST_F(PlatformTest, FilesReadInPieces) {
    std::vector<std::string> pieces;
    auto take = [&pieces](std::string_view piece) { pieces.emplace_back(piece); };
    EXPECT_EQ(files_->ReadInPieces(path_, 4, take).status, FileRead::Status::NotFound);
    EXPECT_EQ(files_->ReadInPieces(dir_.string(), 4, take).status, FileRead::Status::Failed);
    EXPECT_TRUE(pieces.empty());

    std::string bytes(10000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    ASSERT_TRUE(files_->WriteAndFlush(path_, bytes));
    const FileRead read = files_->ReadInPieces(path_, 4096, take);
    ASSERT_EQ(read.status, FileRead::Status::Read);
    EXPECT_TRUE(read.bytes.empty());
    EXPECT_EQ(read.stamp, files_->Stat(path_).stamp);
    std::string joined;
    for (const std::string& piece : pieces) {
        EXPECT_LE(piece.size(), 4096u);
        EXPECT_FALSE(piece.empty());
        joined += piece;
    }
    EXPECT_EQ(joined, bytes);
}

TEST_F(PlatformTest, FilesReadWriteAndReplace) {
    EXPECT_EQ(files_->ReadAll(path_).status, FileRead::Status::NotFound);
    EXPECT_EQ(files_->ReadAll(dirText_ + "no-such-folder/x").status, FileRead::Status::NotFound);
    // A folder is there but is no file: that is a failure, never a missing file.
    EXPECT_EQ(files_->ReadAll(dir_.string()).status, FileRead::Status::Failed);
    const std::string bytes(
        "a\0b\r\n\x1a"
        "c",
        7);  // binary: no text-mode translation
    ASSERT_TRUE(files_->WriteAndFlush(path_, bytes));
    EXPECT_EQ(files_->ReadAll(path_).status, FileRead::Status::Read);
    EXPECT_EQ(files_->ReadAll(path_).bytes, bytes);

    Put(path_ + ".new", "new");
    ASSERT_TRUE(files_->Replace(path_ + ".new", path_));
    EXPECT_EQ(Slurp(path_), "new");
    EXPECT_FALSE(fs::exists(path_ + ".new"));

    files_->Remove(path_);
    files_->Remove(path_);  // a second time: nothing to remove, no complaint
    EXPECT_FALSE(fs::exists(path_));
    EXPECT_FALSE(files_->WriteAndFlush(dirText_ + "missing-dir/x", "x"));
}

// Bytes written again in place change only those bytes: the file keeps its length and the next
// write goes on at its end.
TEST_F(PlatformTest, ANewFilesBytesAreWrittenAgainInPlace) {
    FileDone done;
    std::unique_ptr<NewFile> file = files_->CreateNew(path_, done);
    ASSERT_TRUE(file) << done.reason;
    ASSERT_TRUE(file->Write("header: ????; body"));
    ASSERT_TRUE(file->WriteAt(8, "1234"));
    ASSERT_TRUE(file->Write(" and more"));
    ASSERT_TRUE(file->WriteAt(0, "H"));
    ASSERT_TRUE(file->Flush());
    ASSERT_TRUE(file->Close());
    EXPECT_EQ(Slurp(path_), "Header: 1234; body and more");
}

TEST_F(PlatformTest, AtomicReplaceFailureKeepsThePreviousFile) {
    // A folder that holds something, where the file would go, makes the final move fail.
    const std::string target = dirText_ + "occupied";
    fs::create_directories(target);
    Put(target + "/inside", "previous");
    EXPECT_FALSE(ReplaceFileAtomically(*files_, target, "new"));
    EXPECT_EQ(Slurp(target + "/inside"), "previous");
    EXPECT_FALSE(fs::exists(target + ".tmp"));

    Put(path_, "previous");
    EXPECT_TRUE(ReplaceFileAtomically(*files_, path_, "new"));
    EXPECT_EQ(Slurp(path_), "new");
    EXPECT_FALSE(fs::exists(path_ + ".tmp"));
}

// Whatever a crash, another program or a hostile user left at the temporary name is cleared away
// and never followed: the file elsewhere that a link names stays as it was.
TEST_F(PlatformTest, LeftoverTemporaryOfAnyKindIsClearedAwayAndNeverFollowed) {
    const std::string temporary = path_ + ".tmp";
    const std::string elsewhere = dirText_ + "elsewhere";
    struct Leftover {
        const char* what;
        std::function<void()> make;
    } leftovers[] = {
        {"a file", [&] { Put(temporary, "half a file"); }},
        {"a read-only file",
         [&] {
             Put(temporary, "read-only");
             fs::permissions(temporary, fs::perms::owner_read | fs::perms::group_read);
         }},
        {"an empty folder", [&] { fs::create_directories(temporary); }},
        {"a folder that holds a file",
         [&] {
             fs::create_directories(temporary);
             Put(temporary + "/inside", "x");
         }},
#ifndef _WIN32
        {"a link to a file elsewhere", [&] { fs::create_symlink(elsewhere, temporary); }},
        {"a link to nowhere", [&] { fs::create_symlink(dirText_ + "nowhere", temporary); }},
#endif
    };
    for (const Leftover& leftover : leftovers) {
        Put(elsewhere, "not ours");
        Put(path_, "previous");
        leftover.make();
        EXPECT_TRUE(ReplaceFileAtomically(*files_, path_, "new")) << leftover.what;
        EXPECT_EQ(Slurp(path_), "new") << leftover.what;
        EXPECT_FALSE(fs::exists(fs::symlink_status(temporary))) << leftover.what;
        EXPECT_EQ(Slurp(elsewhere), "not ours") << leftover.what;
        for (const auto& entry : fs::directory_iterator(dir_)) {
            if (entry.path().filename().string().find(".aside") != std::string::npos)
                fs::remove_all(entry.path());
        }
    }
}

// The save's lock: one holder at a time, released as it ends (the lock file it made goes with it),
// and a lock file that nobody holds (left by a killed process, with the mark its maker wrote or
// before it could write one) is simply taken.
TEST_F(PlatformTest, LockIsHeldByOneAtATimeAndALeftLockFileIsTaken) {
    const std::string lockPath = LockPathOf(path_);
    FileDone done;
    std::unique_ptr<FileLock> first = files_->Lock(lockPath, 0, done);
    ASSERT_TRUE(first) << done.reason;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(files_->Lock(lockPath, 100, done));
    EXPECT_FALSE(done.ok);
    // It waited (the system's tick may make the wait a tick short of the asked time).
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
    first.reset();
    EXPECT_FALSE(fs::exists(lockPath));

    for (const std::string& left : {std::string("Entrywarden lock\r\n"), std::string()}) {
        SCOPED_TRACE(left.empty() ? "an empty lock file" : "a lock file with its mark");
        Put(lockPath, left);
        std::unique_ptr<FileLock> taken = files_->Lock(lockPath, 0, done);
        ASSERT_TRUE(taken) << done.reason;
        EXPECT_FALSE(files_->Lock(lockPath, 0, done));
        taken.reset();
        // One with its mark is known for ours and goes with the hold (on Windows an empty one
        // may be a link's target, shown by Wine as a file: it stays).
        if (!left.empty()) EXPECT_FALSE(fs::exists(lockPath));
        EXPECT_TRUE(files_->Lock(lockPath, 0, done)) << done.reason;
        fs::remove(lockPath);
    }

    fs::create_directories(lockPath);
    EXPECT_TRUE(files_->Lock(lockPath, 0, done)) << done.reason;
}

// A folder where no lock file can be made: no holder to wait for, so the lock fails at once, not
// after its wait.
TEST_F(PlatformTest, ALockThatCannotBeMadeFailsAtOnce) {
    const std::string closed = dirText_ + "closed";
    fs::create_directories(closed);
    fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec);
    const std::string probe = closed + static_cast<char>(fs::path::preferred_separator) + "probe";
    bool immutable = false;
    if (files_->WriteAndFlush(probe, "x")) {
        fs::remove(probe);
        fs::permissions(closed, fs::perms::owner_all);
#ifndef _WIN32
        immutable = SetImmutable(closed, true);
#endif
        if (!immutable) GTEST_SKIP() << "this user may make files in a read-only folder";
    }
    const std::string lockPath =
        LockPathOf(closed + static_cast<char>(fs::path::preferred_separator) + kDataFileName);
    FileDone done;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(files_->Lock(lockPath, 10000, done));
    EXPECT_FALSE(done.ok);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
#ifndef _WIN32
    if (immutable) SetImmutable(closed, false);
#endif
    fs::permissions(closed, fs::perms::owner_all);
}

// A damaged data file is kept as the backup even where a folder (with something in it) took the
// backup's name: the folder is set aside, never a reason to lose the damaged file's pages.
TEST_F(PlatformTest, AFolderAtTheBackupsNameIsSetAside) {
    PageRecord page;
    page.url = "http://kept/";
    page.fields = {{"1_user", "text", "bob", 0}};
    const std::string damaged = *EncodeStore({page}, nullptr) + "junk";
    Put(path_, damaged);
    fs::create_directories(path_ + ".bak");
    Put(path_ + ".bak/inside", "x");
    PageStore store;
    test::FakeHost host(dirText_);
    StoreContext ctx{store, host, *files_, *protection_};
    LoadStore(ctx);
    EXPECT_EQ(Slurp(path_ + ".bak"), damaged);
    EXPECT_EQ(Slurp(path_ + ".bak.aside/inside"), "x");
    EXPECT_EQ(SaveStore(ctx, StoreChange::Captured), SaveResult::Saved);
    EXPECT_FALSE(fs::exists(LockPathOf(path_)));
}

#ifndef _WIN32
// A data file that is a link to a file elsewhere: the load reads what it names; the save puts the
// new file in the data folder in the link's place, and the file elsewhere stays as it was, since
// nothing is ever written outside the data folder.
TEST_F(PlatformTest, ALinkedDataFileIsReadThroughAndReplacedByTheSave) {
    PageRecord page;
    page.url = "http://linked/";
    page.fields = {{"1_user", "text", "bob", 0}};
    const std::string image = *EncodeStore({page}, nullptr);
    const std::string elsewhere = dirText_ + "elsewhere.dat";
    Put(elsewhere, image);
    fs::create_symlink(elsewhere, path_);
    PageStore store;
    test::FakeHost host(dirText_);
    StoreContext ctx{store, host, *files_, *protection_};
    LoadStore(ctx);
    ASSERT_EQ(store.Pages().size(), 1u);
    page.url = "http://new/";
    store.AppendPage(page);
    ASSERT_EQ(SaveStore(ctx, StoreChange::Captured), SaveResult::Saved);
    EXPECT_FALSE(fs::is_symlink(path_));
    EXPECT_EQ(DecodeStore(Slurp(path_), nullptr).pages.size(), 2u);
    EXPECT_EQ(Slurp(elsewhere), image);
}
#endif

#ifdef _WIN32

TEST_F(PlatformTest, ProtectionSealsAsOneLineOfBase64AndUnsealsIt) {
    for (std::string plain :
         {std::string("hunter2"), std::string("\xa4\xa4\xa4\xe5 pw", 7), std::string(1000, 'p')}) {
        std::optional<std::string> sealed = protection_->Seal(plain);
        ASSERT_TRUE(sealed);
        EXPECT_EQ(sealed->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789+/="),
                  std::string::npos);
        EXPECT_EQ(sealed->find(plain), std::string::npos);
        EXPECT_EQ(protection_->Unseal(*sealed), plain);
    }
    EXPECT_FALSE(protection_->Unseal(""));
    EXPECT_FALSE(protection_->Unseal("not base64 at all!"));
    EXPECT_FALSE(protection_->Unseal(test::Base64("no protected blob in here")));
}

TEST_F(PlatformTest, PasswordGoesThroughSaveAndLoadAndNeverReachesTheDiskInTheClear) {
    PageStore store;
    PageRecord page;
    page.title = "Login";
    page.url = "http://a/login";
    page.fields = {{"1_user", "text", "bob", 0}, {"2_pass", "password", "hunter2", 0}};
    test::FakeHost host(dirText_);
    StoreContext ctx{store, host, *files_, *protection_};
    LoadStore(ctx);
    store.AppendPage(page);
    ASSERT_EQ(SaveStore(ctx), SaveResult::Saved);

    // Every string of the file, unscrambled: the plain password is in none of them.
    DecodeResult onDisk = DecodeStore(Slurp(path_), nullptr);
    ASSERT_EQ(onDisk.verdict.status, FileStatus::Complete);
    for (const PageRecord& p : onDisk.pages) {
        EXPECT_EQ(p.title.find("hunter2"), std::string::npos);
        EXPECT_EQ(p.url.find("hunter2"), std::string::npos);
        for (const FieldRecord& f : p.fields) {
            for (const Text* text : {&f.key, &f.type, &f.value}) {
                EXPECT_EQ(text->find("hunter2"), std::string::npos);
            }
        }
    }
    EXPECT_EQ(onDisk.pages[0].fields[1].value.find(kSealPrefix), 0u);

    PageStore loaded;
    StoreContext again{loaded, host, *files_, *protection_};
    LoadStore(again);
    ASSERT_EQ(loaded.Pages().size(), 1u);
    EXPECT_TRUE(loaded.Page(0).fields[1].sealed);
    EXPECT_EQ(UnsealValue(loaded.Page(0).fields[1].value, *protection_), "hunter2");
    EXPECT_EQ(host.directoryHandOuts, host.directoryHandBacks);
}

TEST_F(PlatformTest, CarriedValueThatCannotBeUnsealedSurvivesLoadAndSave) {
    // A blob that is not this user's (here: no protected blob at all) behind the prefix.
    PageRecord page;
    page.title = "Login";
    page.url = "http://a/";
    page.fields = {{"2_pass", "password", std::string(kSealPrefix) + test::Base64("elsewhere"), 0}};
    page.fields[0].sealed = true;
    const std::string image = *EncodeStore({page}, nullptr);
    Put(path_, image);

    PageStore store;
    test::FakeHost host(dirText_);
    StoreContext ctx{store, host, *files_, *protection_};
    LoadStore(ctx);
    ASSERT_EQ(store.Pages().size(), 1u);
    EXPECT_TRUE(store.Page(0).fields[0].sealed);
    EXPECT_EQ(store.Page(0).fields[0].value, page.fields[0].value);
    ASSERT_EQ(SaveStore(ctx), SaveResult::Saved);
    EXPECT_EQ(Slurp(path_), image);
}

// A backup program or a virus scanner holding the file open without sharing: the store is not
// taken for empty, nothing replaces the file, and once the file is free again it loads.
TEST_F(PlatformTest, FileHeldOpenWithoutSharingIsNeitherEmptyNorReplaced) {
    PageRecord page;
    page.title = "Kept";
    page.url = "http://kept/";
    page.fields = {{"1_user", "text", "bob", 0}};
    const std::string image = *EncodeStore({page}, nullptr);
    Put(path_, image);

    HANDLE held = CreateFileA(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const FileRead read = files_->ReadAll(path_);
    EXPECT_EQ(read.status, FileRead::Status::Failed);
    EXPECT_FALSE(read.reason.empty());
    const FileRead pieces = files_->ReadInPieces(path_, 64, [](std::string_view) {});
    EXPECT_EQ(pieces.status, FileRead::Status::Failed);
    EXPECT_FALSE(pieces.reason.empty());

    PageStore store;
    test::FakeHost host(dirText_);
    StoreContext ctx{store, host, *files_, *protection_};
    LoadStore(ctx);
    EXPECT_EQ(ctx.load, StoreContext::Load::Unreadable);
    store.AppendPage(page);
    EXPECT_EQ(SaveStore(ctx), SaveResult::UnreadableFileKept);
    CloseHandle(held);
    EXPECT_EQ(Slurp(path_), image);
    EXPECT_FALSE(fs::exists(path_ + ".tmp"));

    EnsureStoreLoaded(ctx);
    EXPECT_TRUE(ctx.Loaded());
    ASSERT_EQ(store.Pages().size(), 1u);
    EXPECT_EQ(store.Page(0).url, "http://kept/");
}

#else

TEST_F(PlatformTest, NativeProtectionCanNeitherSealNorUnseal) {
    EXPECT_FALSE(protection_->Seal("pw"));
    EXPECT_FALSE(protection_->Unseal(test::Base64("pw")));
}

#endif

}  // namespace
}  // namespace ew::store
