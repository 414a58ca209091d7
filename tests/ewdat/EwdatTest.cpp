#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "EwdatFixture.h"
#include "FileBytes.h"
#include "RecordBuilders.h"
#include "TextCodePage.h"
#include "store/DataFile.h"
#include "store/StoreFile.h"

namespace ew::ewdat {
namespace {

using test::MemoryFiles;
using test::ReversibleSeal;

// Marks a stored password value as sealed. It goes before what a seal returns, and in the JSON it
// is dropped, because the member name "sealed" says the same.
const std::string kSeal = store::kSealPrefix;

// Sample, SampleFile and SampleJson are one content in three forms: records, file bytes and dump
// text. A change to a page in Sample needs the same change in SampleJson, or the dump and build
// tests fail. SampleFile differs from a plain encoding of Sample in one value only, the password
// of 17_old.
class EwdatTest : public EwdatFixture {
protected:
    // Two pages: a login in code page 950 with a password sealed here, one sealed by someone
    // else and one an older file kept plain; then a page without fields.
    std::vector<store::PageRecord> Sample() {
        // A seal of another name, so that the fixture's own seal "me" cannot open the value and a
        // dump has to show it as sealed.
        ReversibleSeal other("other");
        store::PageRecord login;
        // Two double-byte characters, b5 6e and a4 4a, whose second bytes happen to be the letters
        // n and J. Neither letter is a hex digit, so each \x escape ends before it; a second byte
        // such as 'a' would be swallowed by the escape.
        login.title = "\xb5n\xa4J";  // 登入
        login.url = "http://a/Login";
        // The values are key, type, value and checked state. Both 0 and -1 occur, so that a sign
        // lost on the way through the file or the JSON would show.
        login.fields = {{"14_user", "text", "bob", 0},
                        {"15_pw", "password", "pw", -1},
                        {"16_pw", "password", kSeal + *other.Seal("x"), 0},
                        {"17_old", "password", "plain", 0}};
        // Tells the encoder that the value is sealed already. Without it the other user's value
        // would be sealed a second time, under the seal "me".
        login.fields[2].sealed = true;
        store::PageRecord empty;
        empty.title = "B";
        empty.url = "http://b/";
        // The page without fields comes last on purpose: its field count of zero is then the last
        // thing in the file, and DamagedAndNewerFiles relies on that to cut the count in half.
        return {login, empty};
    }

    std::string SampleFile() {
        // The older plain value reaches the file unsealed, as an older writer left it.
        std::vector<store::PageRecord> pages = Sample();
        // The flag is set though "plain" carries no seal prefix. It only keeps the encoder from
        // sealing the value; a reader goes by the missing prefix and a dump shows the field with
        // "value", not "sealed".
        pages[0].fields[3].sealed = true;
        // The result is used without a check, so there has to be one.
        // BuildWherePasswordsCannotBeSealed therefore takes its copy of this file before it makes
        // the seal fail.
        return *store::EncodeStore(pages, &protection);
    }

    // The dump is compared as text, so the order of the members, the absence of spaces and the
    // single line break at the end all count.
    std::string SampleJson() {
        // A second seal of the same name gives the same text for "x" as the one in Sample. The
        // double has to be repeatable for this, and for every comparison of sealed bytes below.
        ReversibleSeal other("other");
        return R"({"version":100,"pages":[{"title":"登入","url":"http://a/Login","fields":[)"
               R"({"key":"14_user","type":"text","value":"bob","checked":0},)"
               R"({"key":"15_pw","type":"password","value":"pw","checked":-1},)"
               R"({"key":"16_pw","type":"password","sealed":")" +
               *other.Seal("x") +
               R"(","checked":0},)"
               R"({"key":"17_old","type":"password","value":"plain","checked":0}]},)"
               R"({"title":"B","url":"http://b/","fields":[]}]})"
               "\n";
    }
};

// Three conversions meet here: the title's bytes b5 6e a4 4a become UTF-8, 15_pw is unsealed to
// "pw", and 16_pw keeps its sealed text because this seal cannot open it.
TEST_F(EwdatTest, DumpGivesTheFileAsJsonInFileOrder) {
    files.files["f.dat"] = SampleFile();
    Result r = Run({"dump", "--codepage", "950", "f.dat"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, SampleJson());
    EXPECT_EQ(r.err, "");
}

// The way back from JSON to bytes. It is compared with an encoding of Sample, not with SampleFile,
// since the two differ in 17_old.
TEST_F(EwdatTest, BuildFromADumpGivesTheSameBytes) {
    files.files["f.json"] = SampleJson();
    Result r = Run({"build", "--codepage", "950", "f.json", "f.dat"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The older plain value is sealed now, the other user's value is carried as given.
    std::vector<store::PageRecord> pages = Sample();
    EXPECT_EQ(files.files.at("f.dat"), *store::EncodeStore(pages, &protection));
    // Build writes f.dat.tmp first and then puts it in the place of f.dat, so after a success the
    // temporary name must be gone.
    EXPECT_FALSE(files.Has("f.dat.tmp"));
}

TEST_F(EwdatTest, BuildWherePasswordsCannotBeSealed) {
    const std::string previous = SampleFile();
    files.files["f.dat"] = previous;
    protection.failSeal = true;
    files.files["f.json"] =
        R"({"pages":[{"title":"T","url":"u","fields":[{"key":"1_p","type":"password","value":"pw","checked":0},)"
        R"({"key":"2_p","type":"password","sealed":"QUJD","checked":0}]}]})";
    Result refused = Run({"build", "f.json", "f.dat"});
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.err.find("--plain-passwords"), std::string::npos);
    EXPECT_EQ(files.files.at("f.dat"), previous);

    Result plain = Run({"build", "--codepage", "1252", "--plain-passwords", "f.json", "f.dat"});
    ASSERT_EQ(plain.code, 0) << plain.err;
    store::PageRecord expected;
    expected.title = "T";
    expected.url = "u";
    expected.fields = {{"1_p", "password", "pw", 0}, {"2_p", "password", kSeal + "QUJD", 0}};
    expected.fields[1].sealed = true;
    EXPECT_EQ(files.files.at("f.dat"), *store::EncodeStore({expected}, nullptr, true));
}

// The files are set up once and shared by all the cases, so no case may change one that a later
// case reads. The commands that would write, the removes, are all refused here.
TEST_F(EwdatTest, DamagedAndNewerFiles) {
    const std::string full = SampleFile();
    // The last four bytes are page 2's field count.
    const size_t fieldCountAt = full.size() - 4;
    // Half of the four-byte field count is gone. Page 1 is still whole, page 2 is not, and so "1
    // complete page before it" is what the messages must say.
    const std::string damaged = full.substr(0, full.size() - 2);
    std::string newer = full;
    // The version is the first four bytes, lowest byte first, so 100 is 64 00 00 00 in hex and
    // changing the first byte alone makes it 101.
    newer[0] = 101;
    files.files["damaged.dat"] = damaged;
    files.files["newer.dat"] = newer;
    files.files["f.dat"] = full;
    // The first four bytes 7b 22 76 65, lowest first, are 0x6576227b, which is 1702240891. That is
    // far above 100, so the tool says it is no data file instead of calling it newer.
    files.files["text.dat"] = R"({"version":100,"pages":[]})";
    // The length is given because the zero bytes would end a plain C string after the first one.
    // Three bytes are one too few for a version.
    files.files["short.dat"] = std::string("\x64\0\0", 3);
    files.files["empty.dat"] = "";
    // One page with one field, for the singular words in "1 page, 1 field".
    store::PageRecord one;
    one.url = "u";
    one.fields = {{"1_a", "text", "v", 0}};
    files.files["one.dat"] = Image({one});
    const std::string newerThan =
        "version 101 is newer than 100, or the file is no Entrywarden data file; ";
    // '{"ve' read as a little-endian number.
    const std::string notData =
        "not an Entrywarden data file (its first four bytes would be version 1702240891); ";
    // The offset reported is where the item that cannot be read starts, not where the file ends:
    // here the start of the field count, two bytes before the end.
    const std::string damage = "damaged at byte " + std::to_string(fieldCountAt) +
                               ": field count of page 2: the file ends; 1 complete page before it";
    // Check reports damage on standard output, since that is its answer. Dump and remove put it on
    // standard error, where it cannot mix with JSON. In both forms the status is the same.
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string out;
        std::string err;
    } cases[] = {
        {{"check", "f.dat"}, 0, "ok: 2 pages, 4 fields\n", ""},
        {{"check", "damaged.dat"}, 1, damage + "\n", ""},
        {{"check", "newer.dat"}, 3, newerThan + "not read\n", ""},
        {{"dump", "--codepage", "950", "newer.dat"},
         3,
         "",
         "ewdat: newer.dat: " + newerThan + "not read\n"},
        {{"remove", "newer.dat", "http://b/"},
         3,
         "",
         "ewdat: newer.dat: " + newerThan + "not changed\n"},
        // The first four bytes of a text are no version any writer would reach.
        {{"check", "text.dat"}, 3, notData + "not read\n", ""},
        {{"dump", "text.dat"}, 3, "", "ewdat: text.dat: " + notData + "not read\n"},
        {{"remove", "text.dat", "http://b/"},
         3,
         "",
         "ewdat: text.dat: " + notData + "not changed\n"},
        // Too short to hold a version: damaged, and nothing to dump.
        {{"check", "short.dat"},
         1,
         "damaged at byte 0: version: the file ends; 0 complete pages before it\n",
         ""},
        {{"dump", "short.dat"},
         1,
         "",
         "ewdat: short.dat: damaged at byte 0: version: the file ends; 0 complete pages before "
         "it\n"},
        {{"check", "empty.dat"},
         1,
         "damaged at byte 0: version: the file ends; 0 complete pages before it\n",
         ""},
        {{"check", "one.dat"}, 0, "ok: 1 page, 1 field\n", ""},
        {{"remove", "damaged.dat", "http://a/login"},
         1,
         "",
         "ewdat: damaged.dat: damaged at byte " + std::to_string(fieldCountAt) +
             "; not rewritten (see ewdat check)\n"},
    };
    for (const Case& c : cases) {
        Result r = Run(c.args);
        EXPECT_EQ(r.code, c.code) << c.args[0] << " " << c.args.back();
        EXPECT_EQ(r.out, c.out) << c.args[0] << " " << c.args.back();
        EXPECT_EQ(r.err, c.err) << c.args[0] << " " << c.args.back();
    }
    // Both files were also given to remove, which must refuse them without writing: rewriting a
    // damaged file would lose whatever follows the damage.
    EXPECT_EQ(files.files.at("damaged.dat"), damaged);
    EXPECT_EQ(files.files.at("newer.dat"), newer);

    // A damaged file's dump holds its complete pages, and the damage goes to stderr.
    Result dump = Run({"dump", "--codepage", "950", "damaged.dat"});
    EXPECT_EQ(dump.code, 1);
    EXPECT_EQ(dump.err, "ewdat: damaged.dat: " + damage + "\n");
    // The expected text is the full dump with everything from the comma before page "B" replaced
    // by the closing brackets, so the dump of a damaged file is still whole JSON.
    std::string firstPageOnly = SampleJson();
    firstPageOnly.replace(firstPageOnly.find(R"(,{"title":"B")"), std::string::npos, "]}\n");
    EXPECT_EQ(dump.out, firstPageOnly);
}

TEST_F(EwdatTest, BuildNeverReplacesANewerFile) {
    // Version 101 and a page count of zero, eight bytes in all. The length is given because of the
    // zeros.
    std::string newer("\x65\0\0\0\0\0\0\0", 8);
    files.files["f.dat"] = newer;
    files.files["f.json"] = R"({"pages":[]})";
    Result r = Run({"build", "f.json", "f.dat"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.err,
              "ewdat: f.dat: version 101 is newer than 100, or the file is no Entrywarden data "
              "file; not replaced\n");
    EXPECT_EQ(files.files.at("f.dat"), newer);

    // These four bytes, 50 4b 03 04, are 0x04034b50 or 67324752 when read lowest first. Build must
    // not overwrite such a file either: a wrong path on the command line would otherwise destroy
    // something that was never a store.
    const std::string text = "PK\x03\x04 an archive";
    files.files["f.dat"] = text;
    Result notData = Run({"build", "f.json", "f.dat"});
    EXPECT_EQ(notData.code, 3);
    EXPECT_EQ(notData.err,
              "ewdat: f.dat: not an Entrywarden data file (its first four bytes would be version "
              "67324752); not replaced\n");
    EXPECT_EQ(files.files.at("f.dat"), text);
}

// A dump of any file the plugin reads builds again: every version up to 100 is taken, and
// the file written is always version 100.
TEST_F(EwdatTest, BuildTakesEveryVersionUpTo100AndWrites100) {
    // The smallest store: 100 in four bytes, then a page count of zero in four.
    const std::string written = std::string("\x64\0\0\0\0\0\0\0", 8);
    for (const char* version : {"0", "1", "99", "100"}) {
        // The whole set of files is replaced, so f.dat does not exist before the build and cannot
        // be left over from the version tried before.
        files.files = {{"in.json", std::string(R"({"version":)") + version + R"(,"pages":[]})"}};
        Result r = Run({"build", "in.json", "f.dat"});
        EXPECT_EQ(r.code, 0) << version << ": " << r.err;
        // Indexing with [] gives an empty string if the build wrote nothing, so a failure is
        // reported with its version and the loop goes on; at() would throw.
        EXPECT_EQ(files.files["f.dat"], written) << version;
    }
    // A version-0 file, as an older writer left it, dumps and builds back to version 100.
    std::string old = Image(Sample());
    // The other three bytes of the version are zero already, so this one byte turns 100 into 0.
    old[0] = 0;
    files.files = {{"old.dat", old}};
    Result dump = Run({"dump", "--codepage", "950", "old.dat"});
    ASSERT_EQ(dump.code, 0) << dump.err;
    // rfind with a start of 0 can match only at the beginning, so this asks whether the dump
    // starts with version 0. The dump tells the file's own version and only the build raises it.
    EXPECT_EQ(dump.out.rfind(R"({"version":0,)", 0), 0u);
    files.files["in.json"] = dump.out;
    Result build = Run({"build", "--codepage", "950", "in.json", "new.dat"});
    ASSERT_EQ(build.code, 0) << build.err;
    // Apart from the version nothing may change. Image seals 17_old, so the password dumped in
    // plain and sealed again by the build gives the same bytes.
    EXPECT_EQ(files.files.at("new.dat"), Image(Sample()));
}

// Five pages of the sample's login, each its own address; the second damaged where asked.
class SalvageTest : public EwdatTest {
protected:
    // Prepares the pages, their file and the offset of each page, from which the cases work out
    // both where to damage the file and which byte ranges to expect.
    void SetUp() override {
        for (int p = 1; p <= 5; ++p) {
            store::PageRecord page = Sample()[0];
            page.url = "http://site" + std::to_string(p) + "/login";
            pages.push_back(page);
        }
        intact = Image(pages);
        // Runs to pages.size() inclusive, which gives six offsets for five pages. A file of the
        // first p pages is as long as the place where page p starts in the full file: at[0] is 8,
        // the header alone, and at[5] is the length of the whole. This holds because these pages
        // have no exact texts, which would follow the last page.
        for (size_t p = 0; p <= pages.size(); ++p) {
            const auto end = pages.begin() + static_cast<std::ptrdiff_t>(p);
            at.push_back(Image({pages.begin(), end}).size());
        }
    }
    // The file expected after a salvage, holding only the pages of the given indexes, counted from
    // 0. It is encoded anew, so its page count matches the pages kept.
    std::string Pages(std::initializer_list<size_t> kept) {
        std::vector<store::PageRecord> some;
        for (size_t p : kept) some.push_back(pages[p]);
        return Image(some);
    }

    std::vector<store::PageRecord> pages;
    std::string intact;
    std::vector<size_t> at;  // where each page starts, and where the last ends
};

TEST_F(SalvageTest, WritesEveryPageFoundAndSaysHowManyAndFromWhere) {
    std::string damaged = intact;
    // A page starts with the length of its title. Here it becomes 0x7fffffff, far more than the
    // file holds, so nothing in page 2 tells where page 3 starts and salvage has to find that by
    // searching.
    damaged.replace(at[1], 4, std::string("\xff\xff\xff\x7f", 4));  // page 2's title length
    // An empty store of version 100, which salvage may replace. Where nothing is found it must
    // still be there afterwards.
    const std::string older = Image({});
    // The ranges in the messages include their last byte, hence one less than the end.
    const std::string last = std::to_string(at[5] - 1);
    // In the second case nine bytes of page 4 are left: four of title length, the four of the
    // title itself and one of the URL's length. That last item is the one cut, so the damage is at
    // at[3] + 8. In the last case the header promises five pages, but any four of the filler bytes
    // read as a length of 0x5a5a5a5a, so no page can be read.
    struct Case {
        const char* what;
        std::string file;
        int code;
        std::string out;
        std::optional<std::string> written;  // nullopt: out.dat is left as it was
    } cases[] = {
        {"damage in page 2 of 5", damaged, 0,
         "recovered 4 pages into out.dat from bytes 8 to " + std::to_string(at[1] - 1) +
             " (1 page) and " + std::to_string(at[2]) + " to " + last +
             " (3 pages); the file is damaged at byte " + std::to_string(at[1]) + "\n",
         Pages({0, 2, 3, 4})},
        {"cut short in page 4", intact.substr(0, at[3] + 9), 0,
         "recovered 3 pages into out.dat from bytes 8 to " + std::to_string(at[3] - 1) +
             " (3 pages); the file is damaged at byte " + std::to_string(at[3] + 8) + "\n",
         Pages({0, 1, 2})},
        {"an intact file", intact, 0,
         "recovered 5 pages into out.dat from bytes 8 to " + last +
             " (5 pages); the file is not damaged\n",
         intact},
        {"nothing to find", intact.substr(0, at[0]) + std::string(500, '\x5a'), 1,
         "no complete page found (the file is damaged at byte 8); out.dat not written\n",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        files.files = {{"damaged.dat", c.file}, {"out.dat", older}};
        const Result r = Run({"salvage", "damaged.dat", "out.dat"});
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.out, c.out);
        // Damage is no error for salvage: it is told on standard output as part of the result, and
        // standard error stays empty.
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(files.files.at("out.dat"), c.written.value_or(older));
        EXPECT_EQ(files.files.at("damaged.dat"), c.file);
        EXPECT_FALSE(files.Has("out.dat.tmp"));
    }
}

TEST_F(SalvageTest, RefusesWhatItMustNotReadOrReplace) {
    std::string newer = intact;
    newer[0] = 101;
    const std::string newerThan =
        "version 101 is newer than 100, or the file is no Entrywarden data file; ";
    struct Case {
        const char* what;
        std::string damaged;
        std::string out;  // empty: none there
        std::vector<std::string> args;
        int code;
        std::string err;
    } cases[] = {
        {"a newer file",
         newer,
         "",
         {"salvage", "damaged.dat", "out.dat"},
         3,
         "ewdat: damaged.dat: " + newerThan + "not read\n"},
        {"over a newer file",
         intact,
         newer,
         {"salvage", "damaged.dat", "out.dat"},
         3,
         "ewdat: out.dat: " + newerThan + "not replaced\n"},
        {"over itself",
         intact,
         "",
         {"salvage", "damaged.dat", "damaged.dat"},
         2,
         "ewdat: damaged.dat: is the damaged file itself; salvage writes the pages into a new "
         "file\n"},
        {"missing",
         "",
         "",
         {"salvage", "missing.dat", "out.dat"},
         2,
         "ewdat: missing.dat: cannot be read: no such file\n"},
        {"write fails",
         intact,
         "",
         {"salvage", "damaged.dat", "broken/out.dat"},
         2,
         "ewdat: broken/out.dat: cannot be written"},
        {"no code page",
         intact,
         "",
         {"salvage", "--codepage", "950", "damaged.dat", "out.dat"},
         2,
         "ewdat: unknown option '--codepage' for salvage; "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        files.files = {{"damaged.dat", c.damaged}};
        if (!c.out.empty()) files.files["out.dat"] = c.out;
        files.failRenames = c.args.back() == "broken/out.dat";
        const Result r = Run(c.args);
        EXPECT_EQ(r.code, c.code);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        EXPECT_EQ(files.files.at("damaged.dat"), c.damaged);
        EXPECT_EQ(files.Has("out.dat") ? files.files.at("out.dat") : "", c.out);
        EXPECT_FALSE(files.Has("out.dat.tmp") || files.Has("broken/out.dat.tmp"));
    }
}

TEST_F(EwdatTest, HelpDescribesEveryCommandAndOption) {
    for (std::vector<std::string> args : {std::vector<std::string>{"--help"},
                                          {"help"},
                                          {"-h"},
                                          {"dump", "--help"},
                                          {"dump", "-h"},
                                          {"check", "f.dat", "-h"},
                                          {"build", "--codepage", "950", "--help"},
                                          {"remove", "-h", "f.dat", "u"},
                                          {"salvage", "a.dat", "b.dat", "--help"}}) {
        Result r = Run(args);
        EXPECT_EQ(r.code, 0) << args.back();
        EXPECT_EQ(r.err, "") << args.back();
        for (const char* word :
             {"ewdat dump", "ewdat check", "ewdat build", "ewdat remove", "ewdat salvage",
              "--codepage N", "--plain-passwords", "Exit status", "1252"}) {
            EXPECT_NE(r.out.find(word), std::string::npos) << args.back() << ": " << word;
        }
    }
}

// What the system says about a file that cannot be read or written reaches the user, with the
// file's name, in one line.
TEST_F(EwdatTest, InputAndOutputErrorsNameTheFileAndSayWhy) {
    files.files = {{"f.dat", SampleFile()}, {"in.json", R"({"pages":[]})"}};
    // An environment of its own, since the fixture's Run sets only kindOf and this test needs
    // systemText as well.
    Environment env{files, protection};
    env.kindOf = [](const std::string& path) {
        return path == "dir" ? Environment::Kind::Folder : Environment::Kind::Unknown;
    };
    // The angle brackets show which part of a message came from the system and that it went
    // through this conversion exactly once. Texts of the tool itself, such as "it is a folder",
    // must appear without them.
    env.systemText = [](const std::string& text) { return "<" + text + ">"; };
    // Holds env by reference, and env refers to files, so the failures switched on and off below
    // take effect in the next call. Each call also checks that a failed command prints nothing on
    // standard output.
    auto run = [&](std::vector<std::string> args) {
        std::ostringstream out, err;
        int code = ewdat::Run(args, env, out, err);
        EXPECT_EQ(out.str(), "") << args.back();
        return Result{code, out.str(), err.str()};
    };
    const Result directory = run({"check", "dir"});
    EXPECT_EQ(directory.code, 2);
    EXPECT_EQ(directory.err, "ewdat: dir: cannot be read: it is a folder\n");

    files.failWrites = true;
    const Result write = run({"build", "in.json", "f.dat"});
    EXPECT_EQ(write.code, 2);
    EXPECT_EQ(write.err, "ewdat: f.dat: cannot be written: <Input/output error>\n");
    EXPECT_EQ(files.files.at("f.dat"), SampleFile());
    const Result remove = run({"remove", "--codepage", "950", "f.dat", "http://b/"});
    EXPECT_EQ(remove.code, 2);
    EXPECT_EQ(remove.err, "ewdat: f.dat: cannot be written: <Input/output error>\n");
    EXPECT_EQ(files.files.at("f.dat"), SampleFile());

    files.failWrites = false;
    files.failReads = true;
    const Result held = run({"dump", "f.dat"});
    EXPECT_EQ(held.code, 2);
    EXPECT_EQ(held.err, "ewdat: f.dat: cannot be read: <Sharing violation>\n");
    // Every read fails now, and the message names in.json: build reads its input before it looks
    // at the file it is to replace.
    const Result replace = run({"build", "in.json", "f.dat"});
    EXPECT_EQ(replace.code, 2);
    EXPECT_EQ(replace.err, "ewdat: in.json: cannot be read: <Sharing violation>\n");

    // Standard output on a full disk: a dump cut short is no success.
    struct FullDisk : std::streambuf {
        // The buffer has no space of its own, so each character written comes here, and the
        // end-of-file value makes the stream go bad. The command has to look at the stream's state
        // to notice.
        int overflow(int) override { return traits_type::eof(); }
    } full;
    files.failReads = false;
    for (std::vector<std::string> args :
         {std::vector<std::string>{"dump", "--codepage", "950", "f.dat"},
          {"check", "f.dat"},
          {"--help"}}) {
        // A new stream for each command, because the error state stays once it is set and would
        // carry over to the next one.
        std::ostream out(&full);
        std::ostringstream err;
        EXPECT_EQ(ewdat::Run(args, env, out, err), 2) << args[0];
        EXPECT_EQ(err.str(), "ewdat: the standard output cannot be written\n") << args[0];
    }
}

TEST_F(EwdatTest, RemoveTakesTheFirstPageMatchedWithoutAsciiCaseAndKeepsTheRestAsItWas) {
    std::vector<store::PageRecord> pages = Sample();
    pages.insert(pages.begin(), pages[1]);  // B, login, B
    // A different title, so that the output and the bytes tell which of the two was taken out.
    pages[2].title = "second B";
    files.files["f.dat"] = *store::EncodeStore(pages, &protection);

    Result r = Run({"remove", "--codepage", "950", "f.dat", "HTTP://B/"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "removed \"B\" http://b/\n");
    // Only the first B goes. The second, at the same address, stays where it was behind the login.
    pages.erase(pages.begin());
    EXPECT_EQ(files.files.at("f.dat"), *store::EncodeStore(pages, &protection));

    Result r2 = Run({"remove", "--codepage", "950", "f.dat", "http://A/Login"});
    EXPECT_EQ(r2.out, "removed \"登入\" http://a/Login\n");

    const std::string before = files.files.at("f.dat");
    // The login was removed just above, so its address now matches nothing: status 1, an answer on
    // standard output, and no rewriting of the file.
    Result none = Run({"remove", "f.dat", "http://a/Login"});
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.out, "no page for http://a/Login\n");
    EXPECT_EQ(files.files.at("f.dat"), before);
}

// Every error: one line on stderr naming the file, exit 2, and the data file untouched.
TEST_F(EwdatTest, ErrorsLeaveTheFileUntouched) {
    auto json = [](const std::string& fields) {
        return R"({"pages":[{"title":"T","url":"u","fields":[)" + fields + "]}]}";
    };
    struct Case {
        const char* name;
        std::string json;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"not JSON", "{\"pages\":[", {"build", "in.json", "f.dat"}, "in.json: not valid JSON"},
        {"version above 100",
         R"({"version":101,"pages":[]})",
         {"build", "in.json", "f.dat"},
         "in.json: \"version\" must be a whole number from 0 to 100\n"},
        {"version below 0",
         R"({"version":-1,"pages":[]})",
         {"build", "in.json", "f.dat"},
         "in.json: \"version\" must be a whole number from 0 to 100\n"},
        // Not -1 in disguise.
        {"version beyond 64 bits",
         R"({"version":18446744073709551615,"pages":[]})",
         {"build", "in.json", "f.dat"},
         "in.json: \"version\" must be a whole number from 0 to 100\n"},
        {"version as text",
         R"({"version":"100","pages":[]})",
         {"build", "in.json", "f.dat"},
         "in.json: \"version\" must be a whole number from 0 to 100\n"},
        {"no pages",
         R"({"version":100})",
         {"build", "in.json", "f.dat"},
         "in.json: \"pages\" must be an array"},
        {"unknown member",
         json(R"({"key":"k","type":"t","valeu":"v"})"),
         {"build", "in.json", "f.dat"},
         "in.json: pages[0].fields[0] has an unknown member"},
        {"sealed text field",
         json(R"({"key":"k","type":"text","sealed":"QUJD"})"),
         {"build", "in.json", "f.dat"},
         "in.json: pages[0].fields[0].sealed is only for"},
        {"checked",
         json(R"({"key":"k","type":"t","checked":true})"),
         {"build", "in.json", "f.dat"},
         "in.json: pages[0].fields[0].checked must be a 32-bit integer\n"},
        {"checked as -1 in 64 bits",
         json(R"({"key":"k","type":"t","checked":18446744073709551615})"),
         {"build", "in.json", "f.dat"},
         "in.json: pages[0].fields[0].checked must be a 32-bit integer\n"},
        {"checked above 32 bits",
         json(R"({"key":"k","type":"t","checked":2147483648})"),
         {"build", "in.json", "f.dat"},
         "in.json: pages[0].fields[0].checked must be a 32-bit integer\n"},
        {"checked below 32 bits",
         json(R"({"key":"k","type":"t","checked":-2147483649})"),
         {"build", "in.json", "f.dat"},
         "in.json: pages[0].fields[0].checked must be a 32-bit integer\n"},
        {"checked beyond a double",
         json(R"({"key":"k","type":"t","checked":1e999})"),
         {"build", "in.json", "f.dat"},
         "in.json: pages[0].fields[0].checked is a number out of range\n"},
        {"checked of 400 digits",
         json(R"({"key":"k","checked":)" + std::string(400, '9') + "}"),
         {"build", "in.json", "f.dat"},
         "in.json: pages[0].fields[0].checked is a number out of range\n"},
        {"a page that is a huge number",
         R"({"pages":[{"title":"T","url":"u"},[1,-1e400]]})",
         {"build", "in.json", "f.dat"},
         "in.json: pages[1][1] is a number out of range\n"},
        {"a huge number under a name with a line break",
         R"({"pages":[],"a\nb":{"c":1e999}})",
         {"build", "in.json", "f.dat"},
         "in.json: \"a\\nb\".c is a number out of range\n"},
        {"a huge number alone",
         "1e999",
         {"build", "in.json", "f.dat"},
         "in.json: a number out of range\n"},
        // Neither a long name nor a deep path makes a message of megabytes.
        {"unknown member of a long name",
         R"({"pages":[],")" + std::string(5000, 'x') + R"(":1})",
         {"build", "in.json", "f.dat"},
         "in.json: the document has an unknown member \"" + std::string(60, 'x') + "...\"\n"},
        {"a huge number deep down",
         R"({"pages":)" + std::string(1000, '[') + "1e999" + std::string(1000, ']') + "}",
         {"build", "in.json", "f.dat"},
         "in.json: pages[0][0][0][0][0][0][0]... is a number out of range\n"},
        {"unknown member with a line break",
         R"({"pages":[],"x\ny":1})",
         {"build", "in.json", "f.dat"},
         "in.json: the document has an unknown member \"x\\ny\"\n"},
        {"zero character",
         json(R"({"key":"k","type":"t","value":"a\u0000b"})"),
         {"build", "in.json", "f.dat"},
         "in.json: pages[0].fields[0].value holds a zero"},
        {"no CJK in 1252",
         json(R"({"key":"k","type":"t","value":"登"})"),
         {"build", "--codepage", "1252", "in.json", "f.dat"},
         "in.json: pages[0].fields[0].value cannot be written in code page 1252"},
        // A look-alike would be a silent change of the text.
        {"no best fit in 950",
         json(R"({"key":"k","type":"t","value":"Üç"})"),
         {"build", "--codepage", "950", "in.json", "f.dat"},
         "in.json: pages[0].fields[0].value cannot be written in code page 950"},
        {"missing JSON",
         "",
         {"build", "missing.json", "f.dat"},
         "missing.json: cannot be read: no such file\n"},
        {"write fails",
         R"({"pages":[]})",
         {"build", "in.json", "broken/f.dat"},
         "broken/f.dat: cannot be written"},
        {"no command", "", {}, "no command given; usage: ewdat dump [--codepage N] FILE | "},
        {"unknown command", "", {"show", "f.dat"}, "unknown command 'show'"},
        {"operands",
         "",
         {"dump", "f.dat", "g.dat"},
         "dump takes 1 operand, not 2 ('g.dat' is one too many); usage: ewdat dump "
         "[--codepage N] FILE\n"},
        {"code page number",
         "",
         {"dump", "--codepage", "x", "f.dat"},
         "--codepage needs a code page number, not 'x': the ANSI code pages known here are "
         "874, 932, 936, 949, 950 and 1250 to 1258; ewdat --help lists all "},
        {"code page beyond the numbers",
         "",
         {"dump", "--codepage", "99999", "f.dat"},
         "--codepage needs a code page number, not '99999': the ANSI code pages known here"},
        {"code page not known",
         "",
         {"dump", "--codepage", "12345", "f.dat"},
         "code page 12345 is not known here: the ANSI code pages known here are 874, 932, 936, "
         "949, 950 and 1250 to 1258; ewdat --help lists all "},
        {"code page missing", "", {"dump", "--codepage"}, "--codepage needs a number"},
        {"option of build only",
         "",
         {"dump", "--plain-passwords", "f.dat"},
         "unknown option '--plain-passwords' for dump"},
    };
    const std::string previous = SampleFile();
    for (const Case& c : cases) {
        files.files = {{"f.dat", previous}, {"broken/f.dat", previous}};
        if (!c.json.empty()) files.files["in.json"] = c.json;
        files.failRenames = c.args.size() > 2 && c.args.back() == "broken/f.dat";
        Result r = Run(c.args);
        EXPECT_EQ(r.code, 2) << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_EQ(r.err.rfind("ewdat: " + c.message, 0), 0u) << c.name << ": " << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << c.name;
        EXPECT_EQ(files.files.at("f.dat"), previous) << c.name;
        EXPECT_EQ(files.files.at("broken/f.dat"), previous) << c.name;
        EXPECT_FALSE(files.Has("f.dat.tmp")) << c.name;
    }
}

// What went wrong, said in one line: what the command line lacks or has too much of, a missing
// file alike for every command, a folder where a file is read or written, the first byte of the
// JSON that is wrong (counted from 0, as every offset), the first text of a page that cannot be
// shown (in the order of the page: its title, its URL, then its fields).
TEST_F(EwdatTest, MessagesSayWhatWasWrong) {
    kindOf = [](const std::string& path) {
        using Kind = Environment::Kind;
        // "none" is the folder part of none/f.dat, so the tool asks about the folder of a file it
        // is to write. Other paths are Unknown, and for them the outcome of the read or write
        // itself decides the message.
        return path == "dir" ? Kind::Folder : path == "none" ? Kind::Missing : Kind::Unknown;
    };
    const std::string bad = "\xff\xff";  // no text of code page 950
    // Takes the title before the URL, the order in which a dump checks them, and swaps the two for
    // test::Page, which wants the URL first.
    const auto page = [](std::string title, std::string url, store::Fields fields) {
        return test::Page(std::move(url), std::move(title), std::move(fields));
    };
    const store::PageRecord good = page("T", "u", {{"1_a", "text", "v"}});
    // Its texts in the code page are fine and only the exact title is bad. Exact texts are UTF-8
    // whatever the code page, so the message speaks of UTF-8.
    store::PageRecord exactlyBad = good;
    auto exact = std::make_shared<store::ExactTexts>();
    exact->title = "\xc3";  // a character cut in two
    exactlyBad.exact = exact;
    // The bad pages have more than one bad text, to show which is named: title.dat also has a bad
    // value, url.dat a bad key, and field.dat a bad key in field 3 after the bad type in field 2.
    const std::map<std::string, std::string> inputs = {
        {"f.dat", SampleFile()},
        {"in.json", R"({"pages":[]})"},
        {"cut.json", R"({"pages":[)"},
        {"comma.json", "[1,]"},
        {"x.json", "x"},
        {"title.dat", Image({page(bad, "u", {{"1_a", "text", bad}})})},
        {"url.dat", Image({page("T", bad, {{bad, "text", "v"}})})},
        {"field.dat",
         Image({page("T", "u", {{"1_a", "text", "v"}, {"2_b", bad, "v"}, {bad, "t", "v"}})})},
        {"second.dat", Image({good, page(bad, "u", {})})},
        {"exact.dat", Image({exactlyBad})},
    };
    const std::string use = "; usage: ewdat ";
    // The offsets can be counted: {"pages":[ is 10 bytes long, so its end is byte 10, and in [1,]
    // the bracket that should be a value is byte 3. Pages and fields in the messages about a dump
    // count from 1, unlike the byte offsets and the paths into the JSON.
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{},
         "no command given; usage: ewdat dump [--codepage N] FILE | check [--codepage N] FILE"
         " | build [--codepage N] [--plain-passwords] JSON FILE | remove [--codepage N] FILE"
         " URL | salvage DAMAGED OUT | help"},
        {{"dump"}, "dump: FILE is missing" + use + "dump [--codepage N] FILE"},
        {{"build"},
         "build: JSON and FILE are missing" + use +
             "build [--codepage N] [--plain-passwords] JSON FILE"},
        {{"remove", "f.dat"}, "remove: URL is missing" + use + "remove [--codepage N] FILE URL"},
        {{"check", "a", "b", "c"},
         "check takes 1 operand, not 3 ('b' is one too many)" + use + "check [--codepage N] FILE"},
        {{"salvage", "--codepage", "950", "a", "b"},
         "unknown option '--codepage' for salvage" + use + "salvage DAMAGED OUT"},
        {{"check", "--codepage"},
         "--codepage needs a number after it" + use + "check [--codepage N] FILE"},
        {{"dump", "missing.dat"}, "missing.dat: cannot be read: no such file"},
        {{"check", "missing.dat"}, "missing.dat: cannot be read: no such file"},
        {{"remove", "missing.dat", "u"}, "missing.dat: cannot be read: no such file"},
        {{"build", "missing.json", "f.dat"}, "missing.json: cannot be read: no such file"},
        {{"salvage", "missing.dat", "out.dat"}, "missing.dat: cannot be read: no such file"},
        {{"dump", "dir"}, "dir: cannot be read: it is a folder"},
        {{"build", "in.json", "dir"}, "dir: cannot be written: it is a folder"},
        {{"salvage", "f.dat", "dir"}, "dir: cannot be written: it is a folder"},
        {{"build", "in.json", "none/f.dat"}, "none/f.dat: cannot be written: no such folder"},
        {{"build", "cut.json", "f.dat"}, "cut.json: not valid JSON at byte 10 (its end)"},
        {{"build", "comma.json", "f.dat"}, "comma.json: not valid JSON at byte 3"},
        {{"build", "x.json", "f.dat"}, "x.json: not valid JSON at byte 0"},
        {{"dump", "--codepage", "950", "title.dat"},
         "title.dat: the title of page 1 is no text of code page 950"},
        {{"dump", "--codepage", "950", "url.dat"},
         "url.dat: the URL of page 1 is no text of code page 950"},
        {{"dump", "--codepage", "950", "field.dat"},
         "field.dat: the type of field 2 of page 1 is no text of code page 950"},
        {{"dump", "--codepage", "950", "second.dat"},
         "second.dat: the title of page 2 is no text of code page 950"},
        {{"dump", "--codepage", "950", "exact.dat"},
         "exact.dat: the exact title of page 1 is no UTF-8 text"},
    };
    for (const Case& c : cases) {
        const std::string shown = c.args.empty() ? "(none)" : c.args.back();
        files.files = inputs;
        const Result r = Run(c.args);
        EXPECT_EQ(r.code, 2) << shown;
        EXPECT_EQ(r.err, "ewdat: " + c.err + "\n") << shown;
        // The whole set of files is compared, so a temporary file left behind would fail here as
        // well as a changed one.
        EXPECT_EQ(files.files, inputs) << shown;
        // Only a dump has written anything: the pages before the one it stopped at.
        if (shown == "second.dat") {
            // Added only after that comparison, and gone again when the next case refills the
            // files.
            files.files["good.dat"] = Image({good});
            std::string first = Run({"dump", "good.dat"}).out;
            // A whole dump ends in "]}" and a line break, three characters. The one that stopped
            // has none of them, and no comma after page 1 either, so it cannot be mistaken for a
            // complete document.
            EXPECT_EQ(r.out, first.substr(0, first.size() - 3)) << shown;
        } else {
            EXPECT_EQ(r.out, "") << shown;
        }
    }
}

// Build, remove and salvage write under the lock file that the plugin's save holds: held by a
// running host's save, they write nothing; free, they take it before they look at the file they
// replace and hold it until it is replaced, so that no save comes between.
TEST_F(EwdatTest, BuildRemoveAndSalvageWriteUnderTheLockOfThePluginsSave) {
    // Says of every reading and writing of the target whether its lock was held then.
    class Watch : public store::PassThroughFiles {
    public:
        Watch(MemoryFiles& files, std::string target)
            : PassThroughFiles(files), files_(files), target_(std::move(target)) {}
        std::vector<std::string> seen;

        store::FileRead ReadAll(const std::string& path) override {
            Note("read", path);
            return PassThroughFiles::ReadAll(path);
        }
        store::FileRead ReadAt(const std::string& path, uint64_t offset, size_t count) override {
            Note("read at", path);
            return PassThroughFiles::ReadAt(path, offset, count);
        }
        std::unique_ptr<store::NewFile> CreateNew(const std::string& path,
                                                  store::FileDone& done) override {
            Note("create", path);
            return PassThroughFiles::CreateNew(path, done);
        }
        store::FileDone Replace(const std::string& from, const std::string& to) override {
            Note("replace", to);
            return PassThroughFiles::Replace(from, to);
        }

    private:
        void Note(const char* what, const std::string& path) {
            if (path.rfind(target_, 0) != 0) return;
            seen.push_back(std::string(what) + " " + path +
                           (files_.Locked(store::LockPathOf(target_)) ? " locked" : " free"));
        }
        MemoryFiles& files_;
        std::string target_;
    };
    struct Case {
        std::vector<std::string> args;
        std::string target;
        std::vector<std::string> seen;
    } cases[] = {
        {{"build", "--codepage", "950", "in.json", "f.dat"},
         "f.dat",
         {"read at f.dat locked", "create f.dat.tmp locked", "replace f.dat locked"}},
        {{"remove", "f.dat", "http://b/"},
         "f.dat",
         {"read f.dat locked", "create f.dat.tmp locked", "replace f.dat locked"}},
        {{"salvage", "f.dat", "out.dat"},
         "out.dat",
         {"read at out.dat locked", "create out.dat.tmp locked", "replace out.dat locked"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const std::map<std::string, std::string> before = {
            {"f.dat", SampleFile()}, {"in.json", SampleJson()}, {"out.dat", Image({})}};
        files.files = before;
        const std::string lock = store::LockPathOf(c.target);
        {
            store::FileDone done;
            const std::unique_ptr<store::FileLock> host = files.Lock(lock, 0, done);
            ASSERT_TRUE(host);
            const Result held = Run(c.args);
            EXPECT_EQ(held.code, 2);
            EXPECT_EQ(held.out, "");
            EXPECT_EQ(held.err, "ewdat: " + c.target + ": cannot be written: its lock file " +
                                    lock + " cannot be had: held by another program\n");
            EXPECT_EQ(files.files, before);
        }
        Watch watch(files, c.target);
        const Result done = Run(c.args, watch);
        EXPECT_EQ(done.code, 0) << done.err;
        EXPECT_EQ(watch.seen, c.seen);
        EXPECT_FALSE(files.Locked(lock));
    }
}

// Like the plugin's save on Windows, build, remove and salvage never write over a read-only
// file: they say so, and the file stays as it was, its lock free again.
TEST_F(EwdatTest, BuildRemoveAndSalvageRefuseAReadOnlyFile) {
    readOnly = [](const std::string& path) { return path == "f.dat"; };
    const std::vector<std::vector<std::string>> commands = {
        {"build", "--codepage", "950", "in.json", "f.dat"},
        {"remove", "f.dat", "http://b/"},
        {"salvage", "g.dat", "f.dat"},
    };
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args[0]);
        const std::map<std::string, std::string> before = {
            {"f.dat", SampleFile()}, {"g.dat", SampleFile()}, {"in.json", SampleJson()}};
        files.files = before;
        const Result r = Run(args);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "ewdat: f.dat: cannot be written: it is read-only\n");
        EXPECT_EQ(files.files, before);
        EXPECT_FALSE(files.Locked(store::LockPathOf("f.dat")));
    }
    // Another file beside it is written as ever.
    files.files = {{"g.dat", SampleFile()}, {"in.json", SampleJson()}};
    EXPECT_EQ(Run({"salvage", "g.dat", "out.dat"}).code, 0);
    EXPECT_EQ(Run({"build", "--codepage", "950", "in.json", "new.dat"}).code, 0);
}

// Salvage never writes over the damaged file, nor build over its JSON, however the other path
// names it: what decides is whether the two are one file.
TEST_F(EwdatTest, SalvageAndBuildRefuseTheirOwnInputByAnyName) {
    sameFile = [](const std::string& a, const std::string& b) {
        const auto file = [](std::string path) {
            if (path.rfind("./", 0) == 0) path.erase(0, 2);
            return path == "ALIAS" ? std::string("in") : path;
        };
        return file(a) == file(b);
    };
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"salvage", "in", "./in"},
         "ewdat: ./in: is the damaged file itself; salvage writes the pages into a new file\n"},
        {{"salvage", "in", "ALIAS"},
         "ewdat: ALIAS: is the damaged file itself; salvage writes the pages into a new file\n"},
        {{"build", "in", "./in"},
         "ewdat: ./in: is the JSON file itself; build writes the data file into another file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        for (const std::string& in : {SampleFile(), SampleJson()}) {
            files.files = {{"in", in}};
            const Result r = Run(c.args);
            EXPECT_EQ(r.code, 2);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(files.files, (std::map<std::string, std::string>{{"in", in}}));
        }
    }
}

// A code page that reads the bytes of ASCII as other characters (37, an EBCDIC one): every text
// is converted, however plain it looks.
TEST_F(EwdatTest, DumpConvertsTheTextsOfACodePageThatIsNoAsciiOne) {
    std::unique_ptr<CodePage> ebcdic = OpenCodePage(37);
    if (!ebcdic) GTEST_SKIP() << "code page 37 is not known here";
    // The bytes of "Hello" are taken here as bytes of code page 37, so the result is some other
    // text.
    const std::optional<std::string> hello = ebcdic->ToUtf8("Hello");
    ASSERT_TRUE(hello);
    // If the conversion gave "Hello" back, a dump that skipped it would pass unnoticed.
    ASSERT_NE(*hello, "Hello");
    files.files["f.dat"] = Image({test::Page("Hello", "Hello")});
    const Result r = Run({"dump", "--codepage", "37", "f.dat"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Lets the JSON library add the quotes and escapes, since the converted text need not consist
    // of plain letters.
    const std::string text = nlohmann::json(*hello).dump();
    EXPECT_EQ(r.out, R"({"version":100,"pages":[{"title":)" + text + R"(,"url":)" + text +
                         R"(,"fields":[]}]})" + "\n");
}

TEST_F(EwdatTest, DumpOfATextTheCodePageCannotReadIsAnError) {
    store::PageRecord page;
    page.title = "\xff\xff";  // no character of code page 950
    page.url = "u";
    files.files["f.dat"] = Image({page});
    Result r = Run({"dump", "--codepage", "950", "f.dat"});
    EXPECT_EQ(r.code, 2);
    // Not even the opening of the document is written, because the first page is converted before
    // any output. In MessagesSayWhatWasWrong the bad page is the second one, and there the first
    // has already gone out.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "ewdat: f.dat: the title of page 1 is no text of code page 950\n");
}

}  // namespace
}  // namespace ew::ewdat
