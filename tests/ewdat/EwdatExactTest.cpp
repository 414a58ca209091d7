// The exact texts of the pages (where their forms in the code page lost something) through the
// tool: dump shows them beside the texts, build writes them back, check says what follows the
// pages, remove writes them anew for the pages that remain, and no damaged, stale or unknown
// addition costs a page.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "EwdatFixture.h"
#include "FileBytes.h"
#include "RecordBuilders.h"
#include "SameRecords.h"
#include "store/DataFile.h"

namespace ew::ewdat {
namespace {

using test::Str;
using test::U32;

const std::string kSeal = store::kSealPrefix;
// 简 and 体, which code page 950 lacks (it has their traditional forms), in UTF-8.
const std::string kJian = "\xe7\xae\x80";
const std::string kTi = "\xe4\xbd\x93";

store::PageRecord Plain(std::string url) {
    return test::Page(std::move(url), "t", {{"1_q", "text", "v"}});
}

std::vector<store::PageRecord> WithoutExact(std::vector<store::PageRecord> pages) {
    for (store::PageRecord& page : pages) page.exact.reset();
    return pages;
}

class EwdatExactTest : public EwdatFixture {
protected:
    test::ReversibleSeal other{"other"};

    // A page whose texts code page 950 lacks in part, as the plugin keeps it: the texts in the
    // code page hold "?" there, the exact ones what the page gave. Its first password is the
    // user's own, its second another user's, both values and exact values.
    store::PageRecord Mail(const std::string& exactUrl = "http://m/" + kJian) {
        store::PageRecord page =
            test::Page("http://m/?", "Mail ??",
                       {{"1_to", "text", "??@m"},
                        {"2_pw", "password", "pw ?"},
                        {"3_?", "text", "x"},
                        {"4_n", "checkbox", "on", -1},
                        {"5_pw", "password", kSeal + *other.Seal("x?"), 0, true}});
        auto exact = std::make_shared<store::ExactTexts>();
        exact->title = "Mail " + kJian + kTi;
        exact->url = exactUrl;
        exact->fields = {{0, "", "", kJian + kTi + "@m"},
                         {1, "", "", "pw " + kJian},
                         {2, "3_" + kJian, "", ""},
                         {4, "", "", kSeal + *other.Seal("x" + kJian), true}};
        page.exact = exact;
        return page;
    }

    // Mail as dump shows it where its user's passwords unseal.
    std::string MailJson() {
        return R"({"title":"Mail ??","url":"http://m/?","exact":{"title":"Mail )" + kJian + kTi +
               R"(","url":"http://m/)" + kJian +
               R"("},"fields":[)"
               R"({"key":"1_to","type":"text","value":"??@m","checked":0,"exact":{"value":")" +
               kJian + kTi +
               R"(@m"}},)"
               R"({"key":"2_pw","type":"password","value":"pw ?","checked":0,"exact":{"value":"pw )" +
               kJian +
               R"("}},)"
               R"({"key":"3_?","type":"text","value":"x","checked":0,"exact":{"key":"3_)" +
               kJian +
               R"("}},)"
               R"({"key":"4_n","type":"checkbox","value":"on","checked":-1},)"
               R"({"key":"5_pw","type":"password","sealed":")" +
               *other.Seal("x?") + R"(","checked":0,"exact":{"sealed":")" +
               *other.Seal("x" + kJian) + R"("}}]})";
    }

    static std::string PlainJson(const std::string& url) {
        return R"({"title":"t","url":")" + url +
               R"(","fields":[{"key":"1_q","type":"text","value":"v","checked":0}]})";
    }

    static std::string Document(const std::vector<std::string>& pages) {
        std::string json = R"({"version":100,"pages":[)";
        for (size_t p = 0; p < pages.size(); ++p) json += (p == 0 ? "" : ",") + pages[p];
        return json + "]}\n";
    }
};

TEST_F(EwdatExactTest, DumpShowsTheExactTextsAndBuildWritesThemBack) {
    const std::string file = Image({Plain("http://a/"), Mail()});
    files.files["f.dat"] = file;
    const Result dump = Run({"dump", "--codepage", "950", "f.dat"});
    ASSERT_EQ(dump.code, 0) << dump.err;
    EXPECT_EQ(dump.out, Document({PlainJson("http://a/"), MailJson()}));
    EXPECT_EQ(dump.err, "");

    // Sealed again as they were, the values and the exact values alike: the same bytes.
    files.files["f.json"] = dump.out;
    const Result build = Run({"build", "--codepage", "950", "f.json", "g.dat"});
    ASSERT_EQ(build.code, 0) << build.err;
    EXPECT_EQ(files.files.at("g.dat"), file);
    EXPECT_EQ(Run({"dump", "--codepage", "950", "g.dat"}).out, dump.out);

    // Where nothing can be sealed, an exact password value is refused as the value is, or with
    // --plain-passwords written plain as the value is.
    protection.failSeal = true;
    const Result refused = Run({"build", "--codepage", "950", "f.json", "h.dat"});
    EXPECT_EQ(refused.code, 2);
    EXPECT_NE(refused.err.find("--plain-passwords"), std::string::npos);
    EXPECT_FALSE(files.Has("h.dat"));
    const Result plain =
        Run({"build", "--codepage", "950", "--plain-passwords", "f.json", "h.dat"});
    ASSERT_EQ(plain.code, 0) << plain.err;
    const store::DecodeResult read = store::DecodeStore(files.files.at("h.dat"), nullptr);
    ASSERT_EQ(read.pages.size(), 2u);
    EXPECT_EQ(read.pages[1].fields[1].value, "pw ?");
    EXPECT_FALSE(read.pages[1].fields[1].sealed);
    ASSERT_TRUE(read.pages[1].exact);
    EXPECT_EQ(read.pages[1].exact->fields[1].value, "pw " + kJian);
    EXPECT_FALSE(read.pages[1].exact->fields[1].valueSealed);
    EXPECT_TRUE(read.pages[1].exact->fields[3].valueSealed);  // carried as it was
}

// Exact texts hold what UTF-8 cannot: lone surrogates (as generalized UTF-8) and null characters.
// The dump is JSON all the same, each lone surrogate as its own escape, and build reads it back
// to the same bytes; a surrogate pair stays one character.
TEST_F(EwdatExactTest, LoneSurrogatesAndNullCharactersGoThroughDumpAndBuild) {
    struct Case {
        std::string exact;  // generalized UTF-8
        std::string json;   // as the dump shows it
    } cases[] = {
        {"a\xed\xb0\x80"
         "b",
         R"(a\udc00b)"},
        {"\xed\xa0\x80", R"(\ud800)"},
        {"\xed\xb0\x80\xed\xa0\x80", R"(\udc00\ud800)"},  // low then high: no pair
        {"\xed\xb0\x80\xf0\x9f\x98\x80", "\\udc00\xf0\x9f\x98\x80"},
        {std::string("a\0b\0\0c", 6), R"(a\u0000b\u0000\u0000c)"},
        {std::string("\0"
                     "dc00\xed\xb0\x80",
                     8),
         R"(\u0000dc00\udc00)"},
    };
    for (const Case& c : cases) {
        store::PageRecord page = test::Page("http://s/?", "t", {{"1_q", "text", "a?b"}});
        auto exact = std::make_shared<store::ExactTexts>();
        exact->url = "http://s/" + c.exact;
        exact->fields = {{0, "", "", c.exact}};
        page.exact = exact;
        const std::string file = Image({page});
        files.files = {{"f.dat", file}};
        const Result dump = Run({"dump", "f.dat"});
        ASSERT_EQ(dump.code, 0) << dump.err;
        EXPECT_NE(dump.out.find(R"("url":"http://s/)" + c.json + '"'), std::string::npos)
            << dump.out;
        EXPECT_NE(dump.out.find(R"("value":")" + c.json + '"'), std::string::npos) << dump.out;
        files.files["f.json"] = dump.out;
        const Result build = Run({"build", "f.json", "g.dat"});
        ASSERT_EQ(build.code, 0) << build.err;
        EXPECT_EQ(files.files.at("g.dat"), file) << dump.out;
    }
}

TEST_F(EwdatExactTest, BuildRefusesExactTextsThatCannotBe) {
    const auto page = [](const std::string& exact, const std::string& field) {
        return R"({"pages":[{"title":"T","url":"u",)" + exact + R"("fields":[)" + field + "]}]}";
    };
    struct Case {
        std::string json;
        std::string message;
    } cases[] = {
        {page(R"("exact":{"title":1},)", ""), "pages[0].exact.title must be a string"},
        {page(R"("exact":{"titel":"x"},)", ""), "pages[0].exact has an unknown member \"titel\""},
        {page(R"("exact":"T",)", ""), "pages[0].exact must be an object"},
        {page("", R"({"key":"k\u0000","type":"text"})"),
         "pages[0].fields[0].key holds a zero character"},
        {page("", R"({"key":"k\udc00","type":"text"})"),
         "pages[0].fields[0].key holds a lone surrogate"},
        {page("", R"({"key":"k","type":"text","exact":{"sealed":"QUJD"}})"),
         "pages[0].fields[0].exact.sealed is only for a password field"},
        {page("", R"({"key":"k","type":"password","exact":{"value":"a","sealed":"QUJD"}})"),
         "pages[0].fields[0].exact has both \"value\" and \"sealed\""},
    };
    for (const Case& c : cases) {
        files.files = {{"in.json", c.json}};
        const Result r = Run({"build", "in.json", "f.dat"});
        EXPECT_EQ(r.code, 2) << c.json;
        EXPECT_EQ(r.err, "ewdat: in.json: " + c.message + "\n");
        EXPECT_FALSE(files.Has("f.dat"));
    }
}

// Exact texts as earlier versions wrote them (version 1, bound by the pages' count and end),
// written by hand, their checksum right: as those writers made them, and entries none makes.
std::string Addition(uint32_t pages, size_t pagesEnd, uint32_t count, const std::string& entries) {
    const std::string body =
        U32(pages) + U32(static_cast<uint32_t>(pagesEnd)) + U32(0) + U32(count) + entries;
    return "EWXT" + U32(1) + U32(static_cast<uint32_t>(body.size())) +
           U32(store::layout::Crc32(body)) + body;
}

// The entry of one page that gives its title exactly.
std::string TitleEntry(uint32_t page, const std::string& ansi, const std::string& exact) {
    return U32(page) + U32(store::layout::kExactTitle) + U32(store::layout::Crc32(ansi)) +
           Str(exact) + U32(0);
}

// What follows the pages, whole or not, bound to them or left behind: check says which, and
// dump always shows every page, with the exact texts only where they stand for it.
TEST_F(EwdatExactTest, CheckAndDumpSayWhatFollowsThePages) {
    const std::vector<store::PageRecord> pages = {Plain("http://a/"), Mail()};
    const std::string file = Image(pages);
    const std::string pagesOnly = Image(WithoutExact(pages));
    const size_t end = pagesOnly.size();
    const std::string addition = std::to_string(file.size() - end) + " bytes";
    const std::string withExact = Document({PlainJson("http://a/"), MailJson()});
    files.files["f.dat"] = pagesOnly;
    const std::string withoutExact = Run({"dump", "--codepage", "950", "f.dat"}).out;
    const std::string damage = "; 2 complete pages before it, no page lost";

    // The page before Mail cut out as a tool that knows nothing of the exact texts would: Mail
    // stands where it did not, and its exact texts, bound to its place, are not applied.
    const std::string first = Image({Plain("http://a/")});
    const std::string stale = file.substr(0, 4) + U32(1) + file.substr(first.size());
    files.files["f.dat"] = Image(WithoutExact({Mail()}));
    const std::string staleDump = Run({"dump", "--codepage", "950", "f.dat"}).out;
    // A section of a kind a later version writes, after the exact texts.
    const std::string later =
        "LATR" + U32(1) + U32(5) + U32(store::layout::Crc32("later")) + "later";
    std::string flipped = file;
    flipped[end + 30] = static_cast<char>(flipped[end + 30] ^ 1);
    std::string unknown = file;
    unknown[end + 4] = 3;

    // Two pages whose titles only the addition has whole, the entries by hand.
    const std::vector<store::PageRecord> titled = {
        test::Page("http://a/", "A?", {{"1_q", "text", "v"}}),
        test::Page("http://b/", "B?", {{"1_q", "text", "v"}})};
    const std::string titledPages = Image(titled);
    const std::string entryA = TitleEntry(0, "A?", "A" + kJian);
    const std::string entryB = TitleEntry(1, "B?", "B" + kTi);
    const std::string inOrder = titledPages + Addition(2, titledPages.size(), 2, entryA + entryB);
    std::vector<store::PageRecord> titledExact = titled;
    for (auto [p, text] : {std::pair<size_t, std::string>{0, "A" + kJian}, {1, "B" + kTi}}) {
        auto exact = std::make_shared<store::ExactTexts>();
        exact->title = text;
        titledExact[p].exact = exact;
    }
    // Read and applied as the plugin reads them.
    const store::DecodeResult earlier = store::DecodeStore(inOrder, nullptr);
    ASSERT_EQ(earlier.verdict.status, store::FileStatus::Complete) << earlier.verdict.damage;
    ASSERT_TRUE(test::SameRecords(earlier.pages, titledExact));
    files.files["f.dat"] = inOrder;
    const std::string titledDump = Run({"dump", "--codepage", "950", "f.dat"}).out;
    ASSERT_NE(titledDump.find("\"exact\":{\"title\":\"B" + kTi + "\"}"), std::string::npos);
    const std::string titledAddition =
        std::to_string(inOrder.size() - titledPages.size()) + " bytes";
    files.files["f.dat"] = Image(WithoutExact({titled[1]}));
    const std::string titledStaleDump = Run({"dump", "--codepage", "950", "f.dat"}).out;

    struct Case {
        const char* what;
        std::string file;
        int code;
        std::string check;
        std::string dump;
    } cases[] = {
        {"none", pagesOnly, 0, "ok: 2 pages, 6 fields", withoutExact},
        {"bound", file, 0, "ok: 2 pages, 6 fields, exact texts: " + addition, withExact},
        {"left behind", stale, 0,
         "ok: 1 page, 5 fields, exact texts: " + addition +
             "; the exact texts of 1 page written for other bytes of them, not used",
         staleDump},
        {"left behind by an earlier version",
         Image(WithoutExact({titled[1]})) + Addition(2, titledPages.size(), 2, entryA + entryB), 0,
         "ok: 1 page, 1 field; " + titledAddition +
             " of exact texts after them, written for other pages, not used",
         titledStaleDump},
        {"a byte changed", flipped, 1,
         "damaged at byte " + std::to_string(end) +
             ": the addition after the last page is damaged" + damage,
         withoutExact},
        {"cut short", file.substr(0, file.size() - 1), 1,
         "damaged at byte " + std::to_string(end) +
             ": the addition after the last page is cut short" + damage,
         withoutExact},
        {"of a later version", unknown, 0,
         "ok: 2 pages, 6 fields; " + addition + " of sections not known here", withoutExact},
        {"followed by a section not known here", file + later, 0,
         "ok: 2 pages, 6 fields, exact texts: " + addition +
             "; 21 bytes of sections not known here",
         withExact},
        {"no addition", pagesOnly + "xyz12", 1,
         "damaged at byte " + std::to_string(end) + ": 5 bytes after the last page" + damage,
         withoutExact},
        // The entries applied as a reader of the records applies them: by their pages, in any
        // order, and those before one that does not read whole.
        {"entries out of the pages' order",
         titledPages + Addition(2, titledPages.size(), 2, entryB + entryA), 0,
         "ok: 2 pages, 2 fields, exact texts: " + titledAddition, titledDump},
        {"an entry missing", titledPages + Addition(2, titledPages.size(), 3, entryA + entryB), 1,
         "damaged at byte " + std::to_string(titledPages.size()) +
             ": the addition after the last page is damaged; 2 complete pages before it, no page "
             "lost",
         titledDump},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        files.files = {{"f.dat", c.file}};
        const Result check = Run({"check", "f.dat"});
        EXPECT_EQ(check.code, c.code);
        EXPECT_EQ(check.out, c.check + "\n");
        const Result dump = Run({"dump", "--codepage", "950", "f.dat"});
        EXPECT_EQ(dump.code, c.code);
        EXPECT_EQ(dump.out, c.dump);
        EXPECT_EQ(dump.err, c.code == 0 ? "" : "ewdat: f.dat: " + c.check + "\n");
        EXPECT_EQ(files.files.at("f.dat"), c.file);
        // The store's own reader agrees.
        const store::DecodeResult read = store::DecodeStore(c.file, nullptr);
        EXPECT_EQ(read.verdict.status == store::FileStatus::Damaged, c.code == 1);
    }
    const store::DecodeResult missing = store::DecodeStore(cases[10].file, nullptr);
    ASSERT_EQ(missing.pages.size(), 2u);
    ASSERT_TRUE(missing.pages[1].exact);
    EXPECT_EQ(missing.pages[1].exact->title, "B" + kTi);
}

// A store larger than the tool's window on the addition, with a page whose exact texts alone
// fill several windows: every exact text reaches its page.
TEST_F(EwdatExactTest, DumpReadsTheExactTextsOfEveryPageOfALargeStore) {
    std::vector<store::PageRecord> pages;
    for (int p = 0; p < 400; ++p) {
        store::PageRecord page = test::Page("http://s/" + std::to_string(p) + "/?", "T ?",
                                            {{"1_a", "text", "?"}, {"2_b", "text", "b"}});
        auto exact = std::make_shared<store::ExactTexts>();
        exact->url = "http://s/" + std::to_string(p) + "/" + kJian;
        const size_t length = p == 150 ? 700 * 1000 : 1000 + p;
        exact->fields = {{0, "", "", std::string(length, 'x') + kTi + std::to_string(p)}};
        if (p % 3 == 0) exact->title = "T " + kJian + std::to_string(p);
        page.exact = exact;
        pages.push_back(page);
    }
    files.files["f.dat"] = Image(pages);
    const Result dump = Run({"dump", "--codepage", "950", "f.dat"});
    ASSERT_EQ(dump.code, 0) << dump.err;
    const nlohmann::json json = nlohmann::json::parse(dump.out);
    ASSERT_EQ(json["pages"].size(), pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
        const nlohmann::json& page = json["pages"][p];
        const store::ExactTexts& exact = *pages[p].exact;
        EXPECT_EQ(page["exact"]["url"], exact.url) << p;
        EXPECT_EQ(page["exact"].contains("title"), !exact.title.empty()) << p;
        if (!exact.title.empty()) {
            EXPECT_EQ(page["exact"]["title"], exact.title) << p;
        }
        EXPECT_EQ(page["fields"][0]["exact"]["value"], exact.fields[0].value.Copy()) << p;
        EXPECT_FALSE(page["fields"][1].contains("exact")) << p;
    }
}

// Remove takes the page's bytes out and writes the exact texts anew for the pages that remain:
// every other page's bytes are those it had, and its exact texts stay bound to it.
TEST_F(EwdatExactTest, RemoveKeepsTheOtherPagesBytesAndTheirExactTexts) {
    const std::vector<store::PageRecord> pages = {Plain("http://a/"), Mail(), Plain("http://b/"),
                                                  Mail("http://m/" + kTi)};
    const std::string file = Image(pages);
    // Where each page starts in the file, and where the last one ends.
    std::vector<size_t> at;
    for (size_t p = 0; p <= pages.size(); ++p)
        at.push_back(Image(WithoutExact({pages.begin(), pages.begin() + p})).size());

    files.files["f.dat"] = file;
    // Mail's address as the page gave it, A to Z in either case.
    const Result removed = Run({"remove", "--codepage", "950", "f.dat", "HTTP://M/" + kJian});
    ASSERT_EQ(removed.code, 0) << removed.err;
    EXPECT_EQ(removed.out, "removed \"Mail " + kJian + kTi + "\" http://m/" + kJian + "\n");
    const std::string after = files.files.at("f.dat");
    const std::string kept =
        file.substr(0, 4) + U32(3) + file.substr(8, at[1] - 8) + file.substr(at[2], at[4] - at[2]);
    EXPECT_EQ(after.substr(0, kept.size()), kept);
    EXPECT_EQ(after, Image({pages[0], pages[2], pages[3]}));
    const store::DecodeResult read = store::DecodeStore(after, nullptr);
    ASSERT_EQ(read.verdict.status, store::FileStatus::Complete) << read.verdict.damage;
    ASSERT_EQ(read.pages.size(), 3u);
    ASSERT_TRUE(read.pages[2].exact);
    EXPECT_EQ(read.pages[2].exact->url, "http://m/" + kTi);
    EXPECT_EQ(read.pages[2].exact->fields.size(), 4u);

    // The other Mail's address in the code page is not its address: it has an exact one.
    const Result ansi = Run({"remove", "--codepage", "950", "f.dat", "http://m/?"});
    EXPECT_EQ(ansi.code, 1);
    EXPECT_EQ(ansi.out, "no page for http://m/?\n");
    // Nor does an address that the code page cannot carry name a page without an exact one.
    const Result lacking = Run({"remove", "--codepage", "1252", "f.dat", "http://a/" + kJian});
    EXPECT_EQ(lacking.code, 1);
    EXPECT_EQ(files.files.at("f.dat"), after);

    // A page without exact texts taken out before one with them: the entry follows its page.
    ASSERT_EQ(Run({"remove", "f.dat", "http://a/"}).code, 0);
    EXPECT_EQ(files.files.at("f.dat"), Image({pages[2], pages[3]}));
}

// A file that another program replaces while the dump reads it: the dump stops, and what it
// wrote is no whole JSON.
TEST_F(EwdatExactTest, ADumpOfAFileThatChangesWhileItIsReadStops) {
    class Replacing : public store::PassThroughFiles {
    public:
        Replacing(test::MemoryFiles& files, std::string later)
            : PassThroughFiles(files), files_(files), later_(std::move(later)) {}
        store::FileRead ReadInPieces(const std::string& path, size_t pieceBytes,
                                     const std::function<void(std::string_view)>& take) override {
            if (reads_++ == 1) files_.files[path] = later_;
            return PassThroughFiles::ReadInPieces(path, pieceBytes, take);
        }

    private:
        test::MemoryFiles& files_;
        std::string later_;
        int reads_ = 0;
    };
    // Another file, and the same file with one byte of a text changed.
    for (const std::string& later :
         {Image({Plain("http://a/"), Plain("http://c/")}), Image({Plain("http://b/"), Mail()})}) {
        files.files = {{"f.dat", Image({Plain("http://a/"), Mail()})}};
        Replacing replacing(files, later);
        const Result r = Run({"dump", "--codepage", "950", "f.dat"}, replacing);
        EXPECT_EQ(r.code, 2);
        EXPECT_EQ(r.err, "ewdat: f.dat: changed while it was read; run the command again\n");
        EXPECT_FALSE(nlohmann::json::accept(r.out)) << r.out;
    }
}

}  // namespace
}  // namespace ew::ewdat
