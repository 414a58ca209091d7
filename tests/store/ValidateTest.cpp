#include <gtest/gtest.h>

#include "Fakes.h"
#include "SameRecords.h"
#include "store/DataFile.h"
#include "store/Validate.h"

namespace ew::store {
namespace {

// check must find in every file exactly what the plugin's reader finds: the same verdict, the
// same damage at the same byte, the same complete pages and fields.
void ExpectSameAsTheReader(std::string_view bytes, const std::string& name) {
    const DecodeResult read = DecodeStore(bytes, nullptr);
    const FileVerdict checked = JudgeDataFile(bytes);
    uint64_t fields = 0;
    for (const PageRecord& page : read.pages) fields += page.fields.size();
    EXPECT_EQ(checked.status, read.verdict.status) << name;
    EXPECT_EQ(checked.version, read.verdict.version) << name;
    EXPECT_EQ(checked.pages, read.pages.size()) << name;
    EXPECT_EQ(checked.fields, fields) << name;
    EXPECT_EQ(checked.damageOffset, read.verdict.damageOffset) << name;
    EXPECT_EQ(checked.damage, read.verdict.damage) << name;
    // Taken in pieces, as check reads the file, every cut between pieces gives the same, and so
    // does the decoder that builds the records from pieces.
    for (size_t piece : {1, 3, 7}) {
        // The file's size told, or not (the decoder then gathers what a cut text has so far).
        PieceDecoder decoder(nullptr, piece == 7 ? kUnknownFileSize : bytes.size());
        for (size_t at = 0; at < bytes.size(); at += piece) decoder.Take(bytes.substr(at, piece));
        BytesInMemory whole(bytes);
        const DecodeResult built = decoder.Finish(&whole);
        EXPECT_TRUE(test::SameRecords(built.pages, read.pages)) << name << ", decoded in " << piece;
        EXPECT_EQ(built.verdict.status, read.verdict.status) << name << ", decoded in " << piece;
        EXPECT_EQ(built.verdict.damage, read.verdict.damage) << name << ", decoded in " << piece;
        EXPECT_EQ(built.verdict.damageOffset, read.verdict.damageOffset)
            << name << ", decoded in " << piece;
        PieceValidator validator;
        for (size_t at = 0; at < bytes.size(); at += piece) validator.Take(bytes.substr(at, piece));
        const FileVerdict pieces = validator.Finish(whole);
        const std::string in = name + ", in pieces of " + std::to_string(piece);
        EXPECT_EQ(pieces.status, checked.status) << in;
        EXPECT_EQ(pieces.version, checked.version) << in;
        EXPECT_EQ(pieces.pages, checked.pages) << in;
        EXPECT_EQ(pieces.fields, checked.fields) << in;
        EXPECT_EQ(pieces.damageOffset, checked.damageOffset) << in;
        EXPECT_EQ(pieces.damage, checked.damage) << in;
        EXPECT_EQ(pieces.pageStarts, checked.pageStarts) << in;
        EXPECT_EQ(pieces.pagesEnd, checked.pagesEnd) << in;
    }
}

std::string SetU32(std::string bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

TEST(ValidateTest, FindsWhatTheReaderFindsInEveryCutAndEveryWrongCount) {
    PageRecord login;
    login.title = "Login";
    login.url = "http://a/";
    login.fields = {{"1_user", "text", "bob", 0}, {"2_pw", "password", "pw", -1}};
    PageRecord empty;
    empty.url = "http://b/";
    PageRecord third;
    third.title = "T";
    third.url = "http://c/";
    third.fields = {{"1_x", "checkbox", "", -1}};
    test::ReversibleSeal protection;
    const std::string file = *EncodeStore({login, empty, third}, &protection);

    ExpectSameAsTheReader(file, "whole");
    // Every cut: at a length field, inside a string's bytes, inside an integer.
    for (size_t size = 0; size < file.size(); ++size) {
        ExpectSameAsTheReader(std::string_view(file).substr(0, size),
                              "cut at " + std::to_string(size));
    }
    // Every 32-bit word set to counts and lengths the file cannot fill, or that end it early.
    for (size_t at = 0; at + 4 <= file.size(); ++at) {
        for (uint32_t value : {0u, 1u, 3u, 101u, 0xFFFFFFFFu}) {
            ExpectSameAsTheReader(SetU32(file, at, value),
                                  std::to_string(value) + " at " + std::to_string(at));
        }
    }
    // Bytes after the last page that are no sections are damage to both.
    ExpectSameAsTheReader(file + "trailing", "trailing bytes");
    EXPECT_EQ(JudgeDataFile(file + "trailing").damage, "8 bytes after the last page");
}

}  // namespace
}  // namespace ew::store
