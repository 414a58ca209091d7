// The frames of a page in their section after the pages: the pages' bytes are what they are
// without frames, a reader that does not know the section reads the pages whole and passes over
// it, each page's frames go only to that page's bytes, and damage costs frames, never a page.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Fakes.h"
#include "FileBytes.h"
#include "RecordBuilders.h"
#include "store/DataFile.h"
#include "store/Layout.h"
#include "store/PageStore.h"

namespace ew::store {
namespace {

using test::Str;
using test::U32;

PageRecord WithFrames(std::string url, std::string top, std::vector<FrameRecord> frames) {
    PageRecord page = test::Page(std::move(url), "t", {});
    if (!top.empty()) page.fields = {{"1_q", "text", top}};
    page.frames = std::make_shared<const PageFrames>(std::move(frames));
    return page;
}

FrameRecord Frame(std::string path, std::string url, Fields fields) {
    return FrameRecord{std::move(path), test::Page(std::move(url), "frame", std::move(fields))};
}

// A frame whose value the code page lacks, with its exact text; a password; a frame within it.
std::vector<PageRecord> Pages() {
    PageRecord cafe = test::Page("https://a.test/f", "f", {{"2_m", "textarea", "caf?"}});
    auto exact = std::make_shared<ExactTexts>();
    exact->fields = {{0, "", "", "caf\xc3\xa9"}};
    cafe.exact = exact;
    return {
        WithFrames("https://a.test/", "top",
                   {FrameRecord{"0", cafe},
                    Frame("0/1", "https://a.test/login",
                          {{"1_u", "text", "bob"}, {"2_p", "password", "hunter2"}})}),
        test::Page("https://plain.test/", "p", {{"1_x", "text", "x"}}),
        WithFrames("https://set.test/", "",
                   {Frame("2", "https://set.test/r", {{"5_a", "text", "R"}})}),
    };
}

// The pages alone, each with its frames dropped.
std::vector<PageRecord> WithoutFrames(std::vector<PageRecord> pages) {
    for (PageRecord& page : pages) page.frames.reset();
    return pages;
}

std::string Describe(const PageRecord& page) {
    std::string out = page.url.Copy() + " [" + std::to_string(page.fields.size()) + " fields]";
    if (!page.frames) return out;
    for (const FrameRecord& f : *page.frames) {
        out += " | " + f.path + " " + f.page.url.Copy();
        for (const FieldRecord& field : f.page.fields)
            out += " " + field.key.Copy() + "=" + (field.sealed ? "(sealed)" : field.value.Copy());
        if (f.page.exact)
            for (const ExactField& e : f.page.exact->fields) out += " exact " + e.value.Copy();
    }
    return out;
}
std::vector<std::string> Describe(const std::vector<PageRecord>& pages) {
    std::vector<std::string> out;
    for (const PageRecord& page : pages) out.push_back(Describe(page));
    return out;
}

class FramesFileTest : public testing::Test {
protected:
    test::ReversibleSeal protection;
    std::string Encode(const std::vector<PageRecord>& pages) {
        return *EncodeStore(pages, &protection);
    }
};

TEST_F(FramesFileTest, FramesGoAndComeBackWithTheirPagesTheirExactTextsAndSealedPasswords) {
    const std::string file = Encode(Pages());
    EXPECT_EQ(file.find("hunter2"), std::string::npos);
    const DecodeResult read = DecodeStore(file, nullptr);
    ASSERT_EQ(read.verdict.status, FileStatus::Complete) << read.verdict.damage;
    EXPECT_EQ(read.verdict.unknownBytes, 0u);
    EXPECT_EQ(Describe(read.pages),
              (std::vector<std::string>{
                  "https://a.test/ [1 fields] | 0 https://a.test/f 2_m=caf? exact caf\xc3\xa9 | "
                  "0/1 https://a.test/login 1_u=bob 2_p=(sealed)",
                  "https://plain.test/ [1 fields]",
                  "https://set.test/ [0 fields] | 2 https://set.test/r 5_a=R"}));
    EXPECT_EQ(UnsealValue(read.pages[0].frames->at(1).page.fields[1].value, protection), "hunter2");
    // Read and written again, the file is the same, sealed values carried as they came.
    EXPECT_EQ(Encode(read.pages), file);
    // Asked to unseal (the tool's dump), the frame's password is plain.
    const DecodeResult shown = DecodeStore(file, &protection);
    EXPECT_EQ(shown.pages[0].frames->at(1).page.fields[1].value, "hunter2");
}

TEST_F(FramesFileTest,
       ThePagesBytesAreWhatTheyAreWithoutFramesAndAStoreWithoutFramesWritesNoSection) {
    const std::string with = Encode(Pages());
    const std::string without = Encode(WithoutFrames(Pages()));
    // The pages without frames need no section at all: nothing after the last page.
    const FileVerdict plain = JudgeDataFile(without);
    EXPECT_EQ(plain.pagesEnd, without.size());
    EXPECT_EQ(with.substr(0, without.size()), without);
    EXPECT_GT(with.size(), without.size());
}

// An earlier reader knows no section of frames: one whose mark it does not know, as this reader
// sees a mark of a later version's. It reads every page whole, with its own fields, and no damage.
TEST_F(FramesFileTest, AReaderThatDoesNotKnowTheSectionReadsEveryPage) {
    std::string file = Encode(Pages());
    const size_t at = file.find(std::string(layout::kFramesMark, layout::kNumberBytes));
    ASSERT_NE(at, std::string::npos);
    file[at + 3] = '9';
    const DecodeResult read = DecodeStore(file, nullptr);
    ASSERT_EQ(read.verdict.status, FileStatus::Complete) << read.verdict.damage;
    EXPECT_EQ(read.verdict.unknownBytes, file.size() - at);
    EXPECT_EQ(Describe(read.pages), Describe(WithoutFrames(Pages())));
}

TEST_F(FramesFileTest, FramesLeftBehindGoOnlyToThePageBytesTheyWereWrittenFor) {
    const std::string file = Encode(Pages());
    const FileVerdict verdict = JudgeDataFile(file);
    // A program that knows only the pages changed the first page's value, and kept what followed.
    std::vector<PageRecord> edited = WithoutFrames(Pages());
    edited[0].fields = {{"1_q", "text", "tpp"}};
    const std::string pages = Encode(edited);
    const std::string rewritten = pages + file.substr(verdict.pagesEnd);
    const DecodeResult read = DecodeStore(rewritten, nullptr);
    ASSERT_EQ(read.verdict.status, FileStatus::Complete) << read.verdict.damage;
    EXPECT_EQ(read.verdict.unboundFrameEntries, 1u);
    EXPECT_FALSE(read.pages[0].frames);
    ASSERT_TRUE(read.pages[2].frames);
    EXPECT_EQ(read.pages[2].frames->at(0).path, "2");
}

// A frame's record has no frames: one written with some (only a hand-made record can have
// them) is read without them, so that images within images never nest.
TEST_F(FramesFileTest, AFramesOwnFramesAreNotRead) {
    FrameRecord inner = Frame("0", "https://n.test/f", {{"1_a", "text", "a"}});
    inner.page.frames = std::make_shared<const PageFrames>(
        PageFrames{Frame("0", "https://n.test/g", {{"1_b", "text", "b"}})});
    const std::string file = Encode({WithFrames("https://n.test/", "top", {inner})});
    const DecodeResult read = DecodeStore(file, nullptr);
    ASSERT_EQ(read.verdict.status, FileStatus::Complete) << read.verdict.damage;
    ASSERT_TRUE(read.pages[0].frames);
    EXPECT_FALSE(read.pages[0].frames->at(0).page.frames);
    EXPECT_EQ(read.pages[0].frames->at(0).page.fields.at(0).value, "a");
}

// A flipped bit in one page's entry costs that page's frames alone, and is damage (the file is
// kept as a backup before a save replaces it); the pages and their fields all read.
TEST_F(FramesFileTest, DamageInTheSectionCostsFramesNeverAPage) {
    const std::string file = Encode(Pages());
    const FileVerdict verdict = JudgeDataFile(file);
    std::string flipped = file;
    flipped[file.size() - 2] ^= 0x10;
    const DecodeResult read = DecodeStore(flipped, nullptr);
    EXPECT_EQ(read.verdict.status, FileStatus::Damaged);
    EXPECT_EQ(read.verdict.damage, kFramesDamaged);
    ASSERT_EQ(read.pages.size(), 3u);
    EXPECT_TRUE(read.pages[0].frames);
    EXPECT_FALSE(read.pages[2].frames);
    EXPECT_EQ(read.pages[2].fields.size(), 0u);
    EXPECT_EQ(read.verdict.pagesEnd, verdict.pagesEnd);
    // Cut short, the section costs its frames and no page either.
    const DecodeResult cut = DecodeStore(file.substr(0, file.size() - 3), nullptr);
    EXPECT_EQ(cut.pages.size(), 3u);
}

// A store that mirrors a file holds each page's frames as the decode reads them, attached when
// the page is first asked for; a save copies every page it does not change with its frames entry
// as it stands, bound again for the page's new place, and writes what an encode of the same
// records writes.
TEST_F(FramesFileTest, AStoreOfAFileKeepsEachPagesFramesWithItsBytes) {
    const std::string file = Encode(Pages());
    const DecodeResult read = DecodeStore(file, nullptr);
    PageStore store;
    store.Mirror(file);
    ASSERT_EQ(store.Size(), 3u);
    std::vector<PageRecord> mirrored = store.Pages();
    EXPECT_EQ(Describe(mirrored), Describe(read.pages));
    EXPECT_EQ(UnsealValue(mirrored[0].frames->at(1).page.fields[1].value, protection), "hunter2");

    std::string again;
    StringFile into(again);
    ASSERT_TRUE(store.WriteCommitted(into));
    EXPECT_EQ(again, file);

    // The page between the two with frames goes, a new one comes: the last page's frames go to
    // its new place, the first page's stay at theirs.
    store.RemovePage(store.Page(1));
    const PageRecord added = WithFrames("https://new.test/", "n",
                                        {Frame("0", "https://new.test/f", {{"1_z", "text", "z"}})});
    store.AppendPage(added);
    std::string changed;
    StringFile changedFile(changed);
    ASSERT_TRUE(store.Write(changedFile, &protection));
    const std::vector<PageRecord> expected = {read.pages[0], read.pages[2], added};
    EXPECT_EQ(changed, Encode(expected));
    const DecodeResult back = DecodeStore(changed, nullptr);
    ASSERT_EQ(back.verdict.status, FileStatus::Complete) << back.verdict.damage;
    EXPECT_EQ(back.verdict.unboundFrameEntries, 0u);
    EXPECT_EQ(Describe(back.pages), Describe(expected));
}

// A frame's password that an older writer left plain is sealed at the next save of a store that
// mirrors the file: its page is written anew rather than copied as it stands.
TEST_F(FramesFileTest, AStoreSealsAFramesPlainPasswordWhenItWritesThePage) {
    const std::string plain = *EncodeStore(Pages(), nullptr, /*plainPasswords=*/true);
    const DecodeResult before = DecodeStore(plain, nullptr);
    ASSERT_TRUE(before.pages[0].frames);
    ASSERT_FALSE(before.pages[0].frames->at(1).page.fields[1].sealed);
    PageStore store;
    store.Mirror(plain);
    std::string sealed;
    StringFile sealedFile(sealed);
    ASSERT_TRUE(store.Write(sealedFile, &protection));
    const DecodeResult read = DecodeStore(sealed, nullptr);
    ASSERT_EQ(read.verdict.status, FileStatus::Complete) << read.verdict.damage;
    ASSERT_TRUE(read.pages[0].frames);
    EXPECT_TRUE(read.pages[0].frames->at(1).page.fields[1].sealed);
    EXPECT_EQ(UnsealValue(read.pages[0].frames->at(1).page.fields[1].value, protection), "hunter2");
    EXPECT_EQ(Describe(read.pages), Describe(DecodeStore(Encode(Pages()), nullptr).pages));
}

// An entry of frames that frames and sums right but whose image is no complete file gives its page
// no frames, in the decode and in a store alike, and a store's save does not carry it on: the
// file written is the pages alone, as the decode's records would write it.
TEST_F(FramesFileTest, AnEntryWhoseFramesDoNotReadIsNotCarriedOn) {
    const std::string pages = Encode({test::Page("https://a.test/", "t", {{"1_q", "text", "v"}})});
    const std::string content = U32(PageChecksum(pages.substr(2 * layout::kNumberBytes))) + U32(0) +
                                U32(1) + Str("0") + U32(4) + "junk";
    const std::string body =
        U32(1) + U32(static_cast<uint32_t>(content.size())) + U32(layout::Crc32(content)) + content;
    const std::string file = pages + std::string(layout::kFramesMark, layout::kNumberBytes) +
                             U32(layout::kFramesVersion) + U32(static_cast<uint32_t>(body.size())) +
                             U32(layout::Crc32(body)) + body;
    const DecodeResult read = DecodeStore(file, nullptr);
    ASSERT_EQ(read.verdict.status, FileStatus::Complete) << read.verdict.damage;
    ASSERT_EQ(read.verdict.frameEntries.size(), 1u);
    EXPECT_FALSE(read.pages[0].frames);
    PageStore store;
    store.Mirror(file);
    EXPECT_FALSE(store.Page(0).frames);
    std::string written;
    StringFile into(written);
    ASSERT_TRUE(store.WriteCommitted(into));
    EXPECT_EQ(written, pages);
}

}  // namespace
}  // namespace ew::store
