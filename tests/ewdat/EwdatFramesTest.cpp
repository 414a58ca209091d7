// The frames of the pages through the tool: dump shows each page's frames with their paths,
// texts and sealed values, build writes them back byte for byte, check counts them, remove
// drops them with their page, and salvage says whether it kept them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EwdatFixture.h"
#include "RecordBuilders.h"
#include "store/DataFile.h"

namespace ew::ewdat {
namespace {

const std::string kSeal = store::kSealPrefix;

class EwdatFramesTest : public EwdatFixture {
protected:
    // A page with a field and two frames: a login (its password the user's own) and, within
    // it, a note whose value the code page lacks.
    store::PageRecord Framed() {
        store::PageRecord page = test::Page("http://f/", "F", {{"1_q", "text", "top"}});
        store::PageRecord note = test::Page("http://f/n", "N", {{"3_m", "textarea", "caf?"}});
        auto exact = std::make_shared<store::ExactTexts>();
        exact->fields = {{0, "", "", "caf\xc3\xa9"}};
        note.exact = exact;
        page.frames = std::make_shared<const store::PageFrames>(store::PageFrames{
            {"0", test::Page("http://f/login", "L",
                             {{"1_u", "text", "bob"},
                              {"2_p", "password", kSeal + *protection.Seal("pw"), 0, true}})},
            {"0/1", note}});
        return page;
    }
    store::PageRecord Plain() { return test::Page("http://p/", "P", {{"1_x", "text", "x"}}); }
};

TEST_F(EwdatFramesTest, DumpShowsTheFramesAndBuildWritesThemBack) {
    const std::string file = Image({Plain(), Framed()});
    files.files["f.dat"] = file;
    const Result dump = Run({"dump", "f.dat"});
    ASSERT_EQ(dump.code, 0) << dump.err;
    EXPECT_NE(dump.out.find(R"("frames":[{"path":"0","title":"L","url":"http://f/login","fields":[)"
                            R"({"key":"1_u","type":"text","value":"bob","checked":0},)"
                            R"({"key":"2_p","type":"password","value":"pw","checked":0}]},)"
                            R"({"path":"0/1","title":"N","url":"http://f/n","fields":[)"
                            R"({"key":"3_m","type":"textarea","value":"caf?","checked":0,)"
                            R"("exact":{"value":"caf)"
                            "\xc3\xa9"
                            R"("}}]}]})"),
              std::string::npos)
        << dump.out;
    // The page without frames shows none.
    EXPECT_NE(dump.out.find(R"("value":"x","checked":0}]},{"title":"F")"), std::string::npos);

    files.files["f.json"] = dump.out;
    const Result build = Run({"build", "f.json", "g.dat"});
    ASSERT_EQ(build.code, 0) << build.err;
    const store::DecodeResult read = store::DecodeStore(files.files.at("g.dat"), nullptr);
    ASSERT_EQ(read.verdict.status, store::FileStatus::Complete);
    ASSERT_TRUE(read.pages[1].frames);
    EXPECT_TRUE(read.pages[1].frames->at(0).page.fields[1].sealed);
    EXPECT_EQ(Run({"dump", "g.dat"}).out, dump.out);

    // Where this user's passwords do not unseal, the sealed value is shown, and built back as
    // it came: the same bytes.
    protection.failUnseal = true;
    const Result sealed = Run({"dump", "f.dat"});
    EXPECT_NE(sealed.out.find(R"("key":"2_p","type":"password","sealed":")"), std::string::npos);
    files.files["s.json"] = sealed.out;
    ASSERT_EQ(Run({"build", "s.json", "s.dat"}).code, 0);
    EXPECT_EQ(files.files.at("s.dat"), file);
}

TEST_F(EwdatFramesTest, BuildRefusesAFrameWithoutAPathOfIndexes) {
    for (const char* path : {"\"\"", "\"a\"", "\"01\"", "\"0//1\"", "\"0/\"", "7"}) {
        SCOPED_TRACE(path);
        files.files["in.json"] = std::string(R"({"pages":[{"title":"t","url":"u","fields":[],)") +
                                 R"("frames":[{"path":)" + path + R"(,"url":"v","fields":[]}]}]})";
        const Result r = Run({"build", "in.json", "f.dat"});
        EXPECT_EQ(r.code, 2);
        EXPECT_FALSE(files.Has("f.dat"));
    }
}

TEST_F(EwdatFramesTest, CheckCountsTheFramesAndRemoveDropsThemWithTheirPage) {
    files.files["f.dat"] = Image({Framed(), Plain()});
    const Result check = Run({"check", "f.dat"});
    EXPECT_EQ(check.code, 0);
    EXPECT_EQ(check.out, "ok: 2 pages, 2 fields, 2 frames with 3 fields\n");

    ASSERT_EQ(Run({"remove", "f.dat", "http://f/"}).code, 0);
    EXPECT_EQ(files.files.at("f.dat"), Image({Plain()}));
    EXPECT_EQ(Run({"check", "f.dat"}).out, "ok: 1 page, 1 field\n");
}

TEST_F(EwdatFramesTest, SalvageSaysWhetherItKeptTheFrames) {
    const std::string file = Image({Framed(), Plain()});
    // Damage after the pages: the frames that still read whole go with their page.
    files.files["f.dat"] = file + "junk";
    const Result kept = Run({"salvage", "f.dat", "out.dat"});
    ASSERT_EQ(kept.code, 0) << kept.err;
    EXPECT_NE(kept.out.find("; kept the frames of 1 page\n"), std::string::npos) << kept.out;
    EXPECT_EQ(files.files.at("out.dat"), file);

    // A frameset's page has no field of its own: its frames are what it holds, and it is taken.
    store::PageRecord frameset = Framed();
    frameset.fields.clear();
    files.files["set.dat"] = Image({frameset}) + "junk";
    const Result set = Run({"salvage", "set.dat", "set-out.dat"});
    ASSERT_EQ(set.code, 0) << set.err;
    EXPECT_EQ(set.out.rfind("recovered 1 page into set-out.dat", 0), 0u) << set.out;
    EXPECT_EQ(files.files.at("set-out.dat"), Image({frameset}));

    // The section itself damaged in its one entry: the pages come back without frames.
    std::string flipped = file;
    flipped[file.size() - 2] ^= 0x10;
    files.files["f.dat"] = flipped;
    const Result lost = Run({"salvage", "f.dat", "out.dat"});
    ASSERT_EQ(lost.code, 0) << lost.err;
    EXPECT_NE(lost.out.find("; the frames after the pages could not be kept\n"), std::string::npos)
        << lost.out;
    EXPECT_EQ(files.files.at("out.dat"),
              Image({store::PageRecord(test::Page("http://f/", "F", {{"1_q", "text", "top"}})),
                     Plain()}));
}

}  // namespace
}  // namespace ew::ewdat
