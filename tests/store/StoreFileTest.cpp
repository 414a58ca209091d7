#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "Fakes.h"
#include "store/DataFile.h"
#include "store/StoreFile.h"

namespace ew::store {
namespace {

using test::FakeHost;
using test::MemoryFiles;
using test::ReversibleSeal;

const std::string kDir = "C:\\data\\";
const std::string kPath = kDir + "Entrywarden.dat";

PageRecord Login(std::string url, std::string password = "hunter2") {
    PageRecord page;
    page.title = "Login";
    page.url = std::move(url);
    page.fields = {{"1_user", "text", "bob", 0},
                   {"2_pass", "password", std::move(password), 0},
                   {"3_keep", "checkbox", "on", -1}};
    return page;
}

// The same page where the user typed text the code page lacks: the file then ends in an addition
// whose header is written again once its body is (a point of failure of its own).
PageRecord LoginWithExactTexts(std::string url) {
    PageRecord page = Login(std::move(url), "pass ??");
    page.title = "Login ?";
    auto exact = std::make_shared<ExactTexts>();
    exact->title = "Login \xe7\xae\x80";
    exact->fields = {{0, "", "",
                      "b\xc3\xb6"
                      "b"},
                     {1, "", "", "pass \xe7\xae\x80\xe4\xbd\x93"}};
    page.exact = exact;
    return page;
}

std::string ImageOf(std::vector<PageRecord> pages, PasswordSeal& protection) {
    return *EncodeStore(pages, &protection);
}

class StoreFileTest : public ::testing::Test {
protected:
    FakeHost host{kDir};
    MemoryFiles files;
    ReversibleSeal protection;
    PageStore store;
    // As after a load that found no file.
    StoreContext ctx{store, host, files, protection, StoreContext::Load::Loaded};

    std::vector<std::string> Urls() const {
        std::vector<std::string> urls;
        for (const PageRecord& page : store.Pages()) urls.push_back(page.url.Copy());
        return urls;
    }
};

TEST_F(StoreFileTest, SaveThenLoadGivesTheStoreBackAndSealsThePassword) {
    store.AppendPage(Login("http://a/", "hunter2"));
    store.AppendPage(Login("http://b/", "other"));
    ASSERT_EQ(SaveStore(ctx), SaveResult::Saved);
    EXPECT_FALSE(files.Has(kPath + ".tmp"));

    // On disk, unscrambled, the password is not there in the clear.
    DecodeResult onDisk = DecodeStore(files.files.at(kPath), nullptr);
    ASSERT_EQ(onDisk.pages.size(), 2u);
    const FieldRecord& pass = onDisk.pages[0].fields[1];
    EXPECT_TRUE(pass.sealed);
    EXPECT_EQ(pass.value.find("hunter2"), std::string::npos);

    // The load keeps each password sealed as the file carries it; unsealed, it is the one saved.
    PageStore loaded;
    StoreContext again{loaded, host, files, protection};
    LoadStore(again);
    ASSERT_EQ(loaded.Pages().size(), 2u);
    EXPECT_EQ(loaded.Page(0).url, "http://a/");
    EXPECT_TRUE(loaded.Page(0).fields[1].sealed);
    EXPECT_EQ(loaded.Page(0).fields[1].value, pass.value);
    EXPECT_EQ(UnsealValue(loaded.Page(0).fields[1].value, protection), "hunter2");
    EXPECT_EQ(UnsealValue(loaded.Page(1).fields[1].value, protection), "other");
    EXPECT_EQ(loaded.Page(0).fields[2].checked, -1);
    EXPECT_EQ(host.directoryHandOuts, 2);
    EXPECT_EQ(host.directoryHandBacks, 2);
}

TEST_F(StoreFileTest, EmptyStoreSavesTheEightByteHeader) {
    ASSERT_EQ(SaveStore(ctx), SaveResult::Saved);
    EXPECT_EQ(files.files.at(kPath), std::string("\x64\0\0\0\0\0\0\0", 8));
}

TEST_F(StoreFileTest, LoadEmptiesTheStoreFirstAndDoesNotDoubleUp) {
    files.files[kPath] = ImageOf({Login("http://a/"), Login("http://b/")}, protection);
    store.AppendPage(Login("http://stale/"));
    LoadStore(ctx);
    LoadStore(ctx);
    EXPECT_EQ(Urls(), (std::vector<std::string>{"http://a/", "http://b/"}));
    EXPECT_TRUE(ctx.Loaded());
}

TEST_F(StoreFileTest, MissingFileLeavesTheStoreEmptyWithoutAMessage) {
    store.AppendPage(Login("http://stale/"));
    LoadStore(ctx);
    EXPECT_TRUE(store.Empty());
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.directoryHandBacks, 1);
}

TEST_F(StoreFileTest, NoDataDirectoryMeansNothingReadOrWritten) {
    for (std::optional<std::string> dir :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        FakeHost noDir;
        noDir.dataDirectory = dir;
        MemoryFiles someFiles;
        someFiles.files["Entrywarden.dat"] = ImageOf({Login("http://a/")}, protection);
        PageStore pages;
        StoreContext c{pages, noDir, someFiles, protection};
        LoadStore(c);
        EXPECT_TRUE(pages.Empty());
        pages.AppendPage(Login("http://b/"));
        EXPECT_NE(SaveStore(c), SaveResult::Saved);
        EXPECT_TRUE(someFiles.log.empty());
        // An empty text was handed out and goes back; a null one never does.
        const int expected = dir ? 2 : 0;
        EXPECT_EQ(noDir.directoryHandOuts, expected);
        EXPECT_EQ(noDir.directoryHandBacks, expected);
    }
}

TEST_F(StoreFileTest, NewerFileIsNotReadAndNeverReplaced) {
    std::string newer = ImageOf({Login("http://a/")}, protection);
    newer[0] = 101;
    files.files[kPath] = newer;
    LoadStore(ctx);
    EXPECT_TRUE(store.Empty());

    store.AppendPage(Login("http://b/"));
    EXPECT_NE(SaveStore(ctx), SaveResult::Saved);
    EXPECT_EQ(files.files.at(kPath), newer);
    EXPECT_EQ(files.files.size(), 1u);
}

TEST_F(StoreFileTest, NewerFileWrittenAfterTheLoadIsNotReplacedEither) {
    LoadStore(ctx);
    std::string newer("\xff\xff\xff\xff", 4);
    files.files[kPath] = newer;
    store.AppendPage(Login("http://b/"));
    EXPECT_NE(SaveStore(ctx), SaveResult::Saved);
    EXPECT_EQ(files.files.at(kPath), newer);
}

TEST_F(StoreFileTest, DamagedFileKeepsItsCompletePagesAndIsBackedUpBeforeTheSave) {
    std::string full = ImageOf({Login("http://a/"), Login("http://b/")}, protection);
    std::string damaged = full.substr(0, full.size() - 3);
    files.files[kPath] = damaged;
    files.files[kPath + ".bak"] = "an older backup";
    LoadStore(ctx);
    EXPECT_EQ(Urls(), std::vector<std::string>{"http://a/"});

    ASSERT_EQ(SaveStore(ctx), SaveResult::Saved);
    EXPECT_EQ(files.files.at(kPath + ".bak"), damaged);
    EXPECT_EQ(DecodeStore(files.files.at(kPath), nullptr).verdict.status, FileStatus::Complete);

    // The file is whole now: later saves leave the backup alone.
    store.RemoveAllPages();
    ASSERT_EQ(SaveStore(ctx), SaveResult::Saved);
    EXPECT_EQ(files.files.at(kPath + ".bak"), damaged);
}

// A fault at any byte written, any flush or any rename leaves the previous file as it was and
// is reported; the temporary file does not stay behind.
TEST_F(StoreFileTest, FaultAtAnyPointKeepsThePreviousFile) {
    for (bool previousDamaged : {false, true}) {
        std::string previous = ImageOf({Login("http://old/")}, protection);
        if (previousDamaged) previous.pop_back();
        store.RemoveAllPages();
        store.AppendPage(Login("http://new/"));
        store.AppendPage(LoginWithExactTexts("http://exact/"));
        // Every step of the save in turn: a save that fails leaves the previous file, one that
        // succeeds (a folder that could not be flushed is no failure) leaves the new one.
        const std::string image = ImageOf(store.Pages(), protection);
        size_t failedSteps = 0;
        for (size_t step = 0;; ++step) {
            files.files = {{kPath, previous}};
            files.steps = 0;
            files.failAtStep = step;
            const bool saved = SaveStore(ctx) == SaveResult::Saved;
            if (files.steps <= step) {
                EXPECT_TRUE(saved);  // no fault fell in this save
                break;
            }
            if (!saved) ++failedSteps;
            EXPECT_EQ(files.files.at(kPath), saved ? image : previous) << "step " << step;
            EXPECT_FALSE(files.Has(kPath + ".tmp")) << "step " << step;
            EXPECT_FALSE(files.Has(kPath + ".bak.tmp")) << "step " << step;
        }
        EXPECT_EQ(files.files.at(kPath), image);
        // Every byte of the new image and each of the 8 bytes of the addition's figures written
        // again over it was a point of failure. A fault in the backup is none: the backup goes
        // to the next name.
        EXPECT_GE(failedSteps, image.size() + 8 + 2);
    }
    files.failAtStep.reset();

    struct Flag {
        const char* name;
        bool MemoryFiles::*flag;
    } flags[] = {{"write", &MemoryFiles::failWrites},
                 {"flush", &MemoryFiles::failFlushes},
                 {"rename", &MemoryFiles::failRenames}};
    for (const Flag& f : flags) {
        MemoryFiles failing;
        failing.files[kPath] = "previous";
        failing.*f.flag = true;
        StoreContext c{store, host, failing, protection};
        EXPECT_NE(SaveStore(c), SaveResult::Saved) << f.name;
        EXPECT_EQ(failing.files, (std::map<std::string, std::string>{{kPath, "previous"}}))
            << f.name;
    }
}

TEST_F(StoreFileTest, PasswordThatCannotBeSealedFailsTheSaveAndWritesNothing) {
    files.files[kPath] = "previous";
    store.AppendPage(Login("http://a/"));
    protection.failSeal = true;
    EXPECT_NE(SaveStore(ctx), SaveResult::Saved);
    EXPECT_EQ(files.files, (std::map<std::string, std::string>{{kPath, "previous"}}));
    EXPECT_EQ(host.directoryHandBacks, 1);
}

TEST_F(StoreFileTest, ValueThatCannotBeUnsealedSurvivesLoadAndSave) {
    ReversibleSeal otherUser("other");
    const std::string image = ImageOf({Login("http://a/", "theirs")}, otherUser);
    files.files[kPath] = image;
    LoadStore(ctx);
    ASSERT_EQ(store.Pages().size(), 1u);
    const FieldRecord& pass = store.Page(0).fields[1];
    EXPECT_TRUE(pass.sealed);
    EXPECT_NE(pass.value, "theirs");

    ASSERT_EQ(SaveStore(ctx), SaveResult::Saved);
    EXPECT_EQ(files.files.at(kPath), image);
}

// A load unseals nothing, and a save seals only what is new: a password captured since, or a
// plain one an older writer left. Every other password goes back to the file as it came.
TEST_F(StoreFileTest, OnlyNewPasswordsAndOlderPlainOnesAreSealed) {
    std::vector<PageRecord> pages = {Login("http://a/", "pa"), Login("http://b/", "pb")};
    for (PageRecord& page : pages) ASSERT_TRUE(SealPagePasswords(page, &protection));
    pages.push_back(Login("http://c/", "pc"));  // as an older writer left it: plain
    files.files[kPath] = *EncodeStore(pages, nullptr, true);
    protection.sealCalls = 0;

    LoadStore(ctx);
    EXPECT_EQ(protection.unsealCalls, 0);
    ASSERT_EQ(SaveStore(ctx), SaveResult::Saved);
    EXPECT_EQ(protection.sealCalls, 1);
    const std::string first = files.files.at(kPath);
    ASSERT_EQ(SaveStore(ctx), SaveResult::Saved);
    EXPECT_EQ(protection.sealCalls, 1);
    EXPECT_EQ(files.files.at(kPath), first);

    // Page b captured again with a new password.
    PageRecord b;
    b.url = "http://b/";
    store.RemovePage(b);
    store.AppendPage(Login("http://b/", "new"));
    ASSERT_EQ(SaveStore(ctx), SaveResult::Saved);
    EXPECT_EQ(protection.sealCalls, 2);
    EXPECT_EQ(protection.unsealCalls, 0);

    const DecodeResult before = DecodeStore(first, nullptr);
    const DecodeResult now = DecodeStore(files.files.at(kPath), nullptr);
    ASSERT_EQ(now.pages.size(), 3u);
    EXPECT_EQ(now.pages[0].fields[1].value, before.pages[0].fields[1].value);  // a
    EXPECT_EQ(now.pages[1].fields[1].value, before.pages[2].fields[1].value);  // c
    for (const PageRecord& page : now.pages) EXPECT_TRUE(page.fields[1].sealed) << page.url;
    EXPECT_EQ(UnsealValue(now.pages[1].fields[1].value, protection), "pc");
    EXPECT_EQ(UnsealValue(now.pages[2].fields[1].value, protection), "new");
}

// Every save reads the file as it is then: its damage then is what decides whether it is kept as
// the backup, whatever it was at the load.
TEST_F(StoreFileTest, FileChangedSinceTheLoadIsReadAgainForItsDamage) {
    const std::string whole = ImageOf({Login("http://a/"), Login("http://b/")}, protection);
    std::string damagedInPlace = whole;
    damagedInPlace.replace(8, 4, "\xff\xff\xff\xff");  // the first title's length
    const std::string cut = whole.substr(0, whole.size() - 3);
    struct Case {
        const char* name;
        std::optional<std::string> atLoad;
        std::string later;
        std::optional<std::string> backup;
    } cases[] = {
        {"whole, then damaged in place", whole, damagedInPlace, damagedInPlace},
        {"none, then a damaged one", std::nullopt, cut, cut},
        // Kept as the load found it.
        {"damaged, then whole", cut, whole, cut},
        {"whole, then whole", whole, whole + "", std::nullopt},
    };
    for (const Case& c : cases) {
        MemoryFiles f;
        PageStore s;
        StoreContext context{s, host, f, protection};
        if (c.atLoad) f.files[kPath] = *c.atLoad;
        LoadStore(context);
        f.files[kPath] = c.later;
        s.AppendPage(Login("http://new/"));
        ASSERT_EQ(SaveStore(context), SaveResult::Saved) << c.name;
        EXPECT_EQ(f.Has(kPath + ".bak"), c.backup.has_value()) << c.name;
        if (c.backup) {
            EXPECT_EQ(f.files.at(kPath + ".bak"), *c.backup) << c.name;
        }
    }
}

// A file that is there but cannot be read is not an empty store: nothing may replace it, and the
// next command that needs the store tries the load again.
TEST_F(StoreFileTest, UnreadableFileIsNeverTakenForAnEmptyStore) {
    const std::string image = ImageOf({Login("http://a/"), Login("http://b/")}, protection);
    files.files[kPath] = image;
    files.failReads = true;
    LoadStore(ctx);
    EXPECT_EQ(ctx.load, StoreContext::Load::Unreadable);
    EXPECT_TRUE(store.Empty());

    store.AppendPage(Login("http://new/"));
    EXPECT_EQ(SaveStore(ctx), SaveResult::UnreadableFileKept);
    // Even once the file can be read again: the store still lacks the file's pages.
    files.failReads = false;
    EXPECT_EQ(SaveStore(ctx), SaveResult::UnreadableFileKept);
    EXPECT_EQ(files.files, (std::map<std::string, std::string>{{kPath, image}}));
    EXPECT_EQ(host.directoryHandOuts, host.directoryHandBacks);

    EnsureStoreLoaded(ctx);
    EXPECT_TRUE(ctx.Loaded());
    EXPECT_EQ(Urls(), (std::vector<std::string>{"http://a/", "http://b/"}));
}

TEST_F(StoreFileTest, FileThatBecomesUnreadableAfterTheLoadIsNotReplaced) {
    files.files[kPath] = ImageOf({Login("http://a/")}, protection);
    LoadStore(ctx);
    files.failReads = true;
    store.AppendPage(Login("http://b/"));
    EXPECT_EQ(SaveStore(ctx), SaveResult::UnreadableFileKept);
    EXPECT_EQ(DecodeStore(files.files.at(kPath), nullptr).pages.size(), 1u);
    EXPECT_FALSE(files.Has(kPath + ".tmp"));
}

// A file this process never read is kept as one it could not read is, and the save says which
// of the two it was; a load that reads it lets the next save through.
TEST_F(StoreFileTest, FileNeverReadIsNotReplacedAndIsToldApartFromAnUnreadableOne) {
    const std::string image = ImageOf({Login("http://a/")}, protection);
    struct Case {
        const char* what;
        StoreContext::Load before;  // what the load, if any, left
        bool loadWithoutDirectory;
        SaveResult expected;
    } cases[] = {
        {"no load ran", StoreContext::Load::NotYet, false, SaveResult::NeverReadFileKept},
        {"the load had no data directory", StoreContext::Load::Loaded, true,
         SaveResult::NeverReadFileKept},
        {"the load could not read the file", StoreContext::Load::Unreadable, false,
         SaveResult::UnreadableFileKept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFiles disk;
        disk.files[kPath] = image;
        FakeHost late(kDir);
        PageStore pages;
        StoreContext context{pages, late, disk, protection, c.before};
        if (c.loadWithoutDirectory) {
            late.dataDirectory.reset();
            LoadStore(context);
            late.dataDirectory = kDir;
        }
        pages.AppendPage(Login("http://new/"));
        EXPECT_EQ(SaveStore(context), c.expected);
        EXPECT_EQ(disk.files, (std::map<std::string, std::string>{{kPath, image}}));

        EnsureStoreLoaded(context);
        ASSERT_TRUE(context.Loaded());
        pages.AppendPage(Login("http://new/"));
        EXPECT_EQ(SaveStore(context), SaveResult::Saved);
        EXPECT_EQ(DecodeStore(disk.files.at(kPath), nullptr).pages.size(), 2u);
    }
}

TEST_F(StoreFileTest, MissingFileIsStillAnEmptyStoreThatSaves) {
    files.failReads = true;  // fails only files that are there
    LoadStore(ctx);
    EXPECT_TRUE(ctx.Loaded());
    store.AppendPage(Login("http://a/"));
    EXPECT_EQ(SaveStore(ctx), SaveResult::Saved);
}

TEST_F(StoreFileTest, EnsureStoreLoadedLoadsOnlyOnce) {
    files.files[kPath] = ImageOf({Login("http://a/")}, protection);
    ctx.load = StoreContext::Load::NotYet;
    EnsureStoreLoaded(ctx);
    EXPECT_EQ(Urls(), std::vector<std::string>{"http://a/"});
    store.AppendPage(Login("http://b/"));
    EnsureStoreLoaded(ctx);
    EXPECT_EQ(Urls(), (std::vector<std::string>{"http://a/", "http://b/"}));
}

}  // namespace
}  // namespace ew::store

namespace ew::store {
namespace {

// The power goes at any step of a load and a save (the backup of a damaged file included): after
// it the disk holds the old file or the new one, each whole, and a backup is the damaged file
// whole. Once the save has said that the file holds the store, a power loss leaves the new one:
// the file was flushed before its rename, and the folder after it.
TEST(PowerLossTest, AtAnyStepTheDiskHoldsTheOldFileOrTheNewOne) {
    ReversibleSeal protection;
    for (bool damaged : {false, true}) {
        std::string previous = *EncodeStore({Login("http://old/")}, &protection);
        if (damaged) previous.pop_back();
        std::string image;
        size_t cuts = 0;
        for (size_t step = 0;; ++step) {
            MemoryFiles disk;
            disk.files[kPath] = previous;
            disk.StartPowerModel();
            disk.cutAtStep = step;
            FakeHost host(kDir);
            PageStore store;
            StoreContext ctx{store, host, disk, protection};
            LoadStore(ctx);
            store.AppendPage(Login("http://new/"));
            const bool saved = SaveStore(ctx, StoreChange::Captured) == SaveResult::Saved;
            const bool cut = disk.steps > step;
            if (!cut) image = disk.files.at(kPath);
            disk.PowerLoss();

            const std::string what =
                (damaged ? "damaged, " : "whole, ") + std::string("step ") + std::to_string(step);
            const std::string& after = disk.files.at(kPath);
            EXPECT_TRUE(after == previous || (!image.empty() && after == image)) << what;
            if (disk.Has(kPath + ".bak")) {
                EXPECT_EQ(disk.files.at(kPath + ".bak"), previous) << what;
            }
            if (!cut) {
                EXPECT_TRUE(saved) << what;
                EXPECT_EQ(after, image) << what;
                EXPECT_EQ(disk.Has(kPath + ".bak"), damaged) << what;
                break;
            }
            ++cuts;
        }
        EXPECT_GT(cuts, image.size()) << damaged;
    }
}

}  // namespace
}  // namespace ew::store

namespace ew::store {
namespace {

// A page count made too low hides pages behind the last counted one: the file is damaged, the
// counted pages load, and the file is kept whole as the backup before anything replaces it.
TEST_F(StoreFileTest, PagesBehindTheCountAreKeptInTheBackup) {
    std::string file =
        ImageOf({Login("http://1/"), Login("http://2/"), Login("http://3/")}, protection);
    file[4] = 1;  // the page count
    files.files[kPath] = file;
    LoadStore(ctx);
    EXPECT_EQ(Urls(), std::vector<std::string>{"http://1/"});
    const std::optional<StoreContext::DamageNotice> notice = TakeDamageNotice(ctx);
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->backup, "Entrywarden.dat.bak");
    EXPECT_FALSE(TakeDamageNotice(ctx).has_value());
    EXPECT_EQ(files.files.at(kPath + ".bak"), file);
    store.AppendPage(Login("http://4/"));
    ASSERT_EQ(SaveStore(ctx, StoreChange::Captured), SaveResult::Saved);
    EXPECT_EQ(files.files.at(kPath + ".bak"), file);
}

// A backup that holds more complete pages than the damaged file now being kept is the better copy
// of the user's snapshots: it stays, and the new backup goes beside it.
TEST_F(StoreFileTest, ABackupWithMorePagesIsNotReplaced) {
    const std::string three =
        ImageOf({Login("http://1/"), Login("http://2/"), Login("http://3/")}, protection);
    const std::string one = ImageOf({Login("http://1/")}, protection);
    struct Case {
        const char* what;
        std::string backup;
        bool keptBeside;
    } cases[] = {
        {"more pages", three.substr(0, three.size() - 1), true},  // two complete pages
        {"fewer pages", one.substr(0, one.size() - 1), false},    // none
        {"no data file", "some other file", false},
    };
    for (const Case& c : cases) {
        MemoryFiles f;
        const std::string damaged = one + "trailing";  // one complete page
        f.files = {{kPath, damaged}, {kPath + ".bak", c.backup}};
        PageStore s;
        StoreContext context{s, host, f, protection};
        LoadStore(context);
        if (c.keptBeside) {
            EXPECT_EQ(f.files.at(kPath + ".bak"), c.backup) << c.what;
            EXPECT_EQ(f.files.at(kPath + ".bak.1"), damaged) << c.what;
        } else {
            EXPECT_EQ(f.files.at(kPath + ".bak"), damaged) << c.what;
            EXPECT_FALSE(f.Has(kPath + ".bak.1")) << c.what;
        }
    }
}

// Files on which a write of any of `refused` fails, as on a name held by a folder that cannot be
// set aside, a full disk or a read-only folder.
class RefusingNames : public PassThroughFiles {
public:
    RefusingNames(Files& inner, std::vector<std::string> refused)
        : PassThroughFiles(inner), refused_(std::move(refused)) {}
    FileDone Replace(const std::string& from, const std::string& to) override {
        if (std::find(refused_.begin(), refused_.end(), to) != refused_.end())
            return FileDone::Failed("Is a directory");
        return inner_.Replace(from, to);
    }

private:
    std::vector<std::string> refused_;
};

std::vector<PageRecord> Logins(int count) {
    std::vector<PageRecord> pages;
    for (int i = 0; i < count; ++i) pages.push_back(Login("http://" + std::to_string(i) + "/"));
    return pages;
}

// A damaged file goes to the first backup name that holds no backup from which salvage recovers
// more (pages after the damage count too), so that no backup is replaced by a worse one, and
// the user is told the name it went to; a name that cannot be written is passed over; where no
// backup can be made at all the user hears that, and the save goes on.
TEST_F(StoreFileTest, ADamagedFileGoesToTheFirstNameThatHoldsNoBetterBackup) {
    ReversibleSeal seal;
    // 999 pages behind a count of one more: the reader stops at the end, salvage finds them all.
    std::string many = ImageOf(Logins(999), seal);
    many[4] = static_cast<char>(0xE8);  // 1000
    many[5] = 3;
    std::string five = ImageOf(Logins(5), seal);
    const std::string two = ImageOf(Logins(2), seal) + "junk";
    const std::string three = ImageOf(Logins(3), seal) + "junk";
    struct Case {
        const char* what;
        std::map<std::string, std::string> before;  // backups there, by suffix
        std::string damaged;
        std::vector<std::string> refused;  // suffixes that cannot be written
        std::string told;                  // the name told; "" for none made
        std::string keptAt;                // suffix where the damaged file then lies
    } cases[] = {
        {"none there", {}, two, {}, "Entrywarden.dat.bak", ".bak"},
        {"a worse one there",
         {{".bak", three.substr(0, 30)}},
         two,
         {},
         "Entrywarden.dat.bak",
         ".bak"},
        {"999 pages after the damage",
         {{".bak", many}},
         two,
         {},
         "Entrywarden.dat.bak.1",
         ".bak.1"},
        {"a better .bak and a better .bak.1",
         {{".bak", many}, {".bak.1", five}},
         three,
         {},
         "Entrywarden.dat.bak.2",
         ".bak.2"},
        {"the same bytes there", {{".bak", two}}, two, {}, "Entrywarden.dat.bak", ".bak"},
        {".bak cannot be written", {}, two, {".bak"}, "Entrywarden.dat.bak.1", ".bak.1"},
        {"none can be written", {}, two, {".bak", ".bak.1", ".bak.2"}, "", ""},
    };
    for (const Case& c : cases) {
        MemoryFiles disk;
        std::vector<std::string> refused;
        for (const std::string& suffix : c.refused) refused.push_back(kPath + suffix);
        if (c.told.empty()) {
            for (int n = 3; n < 100; ++n) refused.push_back(kPath + ".bak." + std::to_string(n));
        }
        RefusingNames f(disk, refused);
        disk.files[kPath] = c.damaged;
        for (const auto& [suffix, bytes] : c.before) disk.files[kPath + suffix] = bytes;
        PageStore s;
        FakeHost h(kDir);
        StoreContext context{s, h, f, protection};
        LoadStore(context);
        const std::optional<StoreContext::DamageNotice> notice = TakeDamageNotice(context);
        ASSERT_TRUE(notice.has_value()) << c.what;
        EXPECT_EQ(notice->backup, c.told) << c.what;
        for (const auto& [suffix, bytes] : c.before) {
            if (suffix != c.keptAt) {
                EXPECT_EQ(disk.files.at(kPath + suffix), bytes) << c.what;
            }
        }
        if (!c.keptAt.empty()) {
            EXPECT_EQ(disk.files.at(kPath + c.keptAt), c.damaged) << c.what;
        }

        // A name that cannot be used never fails a save; the damage is not told twice.
        s.AppendPage(Login("http://new/"));
        EXPECT_EQ(SaveStore(context, StoreChange::Captured), SaveResult::Saved) << c.what;
        EXPECT_FALSE(TakeDamageNotice(context).has_value()) << c.what;
        EXPECT_EQ(DecodeStore(disk.files.at(kPath), nullptr).pages.size(),
                  DecodeStore(c.damaged, nullptr).pages.size() + 1)
            << c.what;
    }
}

// A damaged file found first by a save (another process wrote it after this one's load) is kept
// and told by that save; the same damaged bytes found again by a later load are not told again.
TEST_F(StoreFileTest, DamageFoundByASaveIsToldOnce) {
    LoadStore(ctx);
    const std::string damaged = ImageOf({Login("http://a/")}, protection) + "junk";
    files.files[kPath] = damaged;
    store.AppendPage(Login("http://b/"));
    ASSERT_EQ(SaveStore(ctx, StoreChange::Captured), SaveResult::Saved);
    const std::optional<StoreContext::DamageNotice> notice = TakeDamageNotice(ctx);
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->backup, "Entrywarden.dat.bak");
    EXPECT_EQ(files.files.at(kPath + ".bak"), damaged);
    EXPECT_EQ(Urls(), (std::vector<std::string>{"http://a/", "http://b/"}));
}

}  // namespace
}  // namespace ew::store
