// Texts outside the code page through the real plugin in spxhost.exe under Wine, run once in code
// page 950 and once in 1252: captured pages come back exactly as the page gave them, two
// addresses that differ only in a character the code page lacks are two snapshots, a password
// with such characters is nowhere in the data file in the clear, and a file of an earlier version
// (the pages alone) restores by its ANSI texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "BuiltFiles.h"
#include "PagesRun.h"
#include "ProgramRun.h"
#include "RecordBuilders.h"
#include "ScrambleSearch.h"
#include "WinText.h"
#include "store/DataFile.h"

namespace {

using ew::test::Input;
using ew::test::Outcome;
using ew::test::ReadText;
using ew::test::WriteText;
using nlohmann::json;

// Simplified Chinese, which code page 950 lacks, and Chinese, which 1252 lacks; accented Latin,
// which 950 gives a best fit (é as e); an emoji, which neither has.
const std::string kQuery = "\u7b80\u4f53 caf\u00e9 \U0001F600";
const std::string kMessage = "\u8bf7\u5728\u5468\u672b\u901a\u77e5\u6211\u3002\u4e2d\u6587";
const std::string kChoice = "\u00dc\u00e7";
const std::string kSecret = "p\u00e4ss \u7b80\u4f53 \U0001F511";
// 简 and 们: neither code page has them, so both addresses have one ANSI form.
const std::string kUrlA = "https://a.example/\u7b80";
const std::string kUrlB = "https://a.example/\u4eec";

json PageA(bool changed) {
    auto v = [changed](const std::string& text) { return changed ? std::string("x") : text; };
    return {{"url", kUrlA},
            {"title", "A \u7b80\u4f53"},
            {"elements",
             {Input("q", v(kQuery)),
              {{"tag", "TEXTAREA"}, {"name", "m"}, {"value", v(kMessage)}},
              {{"tag", "SELECT"},
               {"name", "s"},
               {"options",
                {{{"value", "x"}, {"selected", changed}},
                 {{"value", kChoice}, {"selected", !changed}}}}},
              Input("pw", v(kSecret), "password")}}};
}

json PageB(bool changed) {
    return {{"url", kUrlB},
            {"title", "B \u4eec"},
            {"elements", {Input("q", changed ? "x" : "\U0001F600 B")}}};
}

std::wstring Wide(const std::string& utf8) { return ew::test::Widen(utf8, CP_UTF8); }
std::string Ansi(const std::string& utf8) { return ew::test::Narrow(Wide(utf8), CP_ACP); }
// ANSI bytes as UTF-16, as the plugin converts a stored value it types, in the transcript's hex.
std::string HexOfAnsi(const std::string& ansi) {
    return ew::test::Utf16Hex(ew::test::Widen(ansi, CP_ACP));
}

class ExactPagesTest : public ew::test::PagesRunTest {
protected:
    ExactPagesTest() : PagesRunTest("exact-pages") {}

    // The transcript's lines after each "page" step: what each page got.
    static std::vector<std::vector<json>> ByPage(const Outcome& run) {
        std::vector<std::vector<json>> parts(1);
        for (const std::string& line : run.lines) {
            const json j = json::parse(line, nullptr, false);
            if (j.value("step", "") == "page") parts.emplace_back();
            parts.back().push_back(j);
        }
        return parts;
    }
    static std::vector<std::string> Calls(const std::vector<json>& lines, const char* call,
                                          const char* item) {
        std::vector<std::string> out;
        for (const json& j : lines) {
            if (j.value("call", "") == call) out.push_back(j[item].dump());
        }
        return out;
    }
    // Captures two pages, then restores into each as it is later (`a2`, `b2`): the transcript's
    // lines after each page is shown, one part a page.
    std::vector<std::vector<json>> CaptureTwoThenRestore(const json& a, const json& b,
                                                         const json& a2, const json& b2) {
        return ByPage(
            Run({"click", "2", "page", Write("b.json", b), "click", "2", "page",
                 Write("a2.json", a2), "click", "1", "page", Write("b2.json", b2), "click", "1"},
                Write("a.json", a)));
    }
};

TEST_F(ExactPagesTest, TwoPagesOutsideTheCodePageAreTwoSnapshotsAndComeBackExactly) {
    const std::vector<std::vector<json>> parts =
        CaptureTwoThenRestore(PageA(false), PageB(false), PageA(true), PageB(true));
    ASSERT_EQ(parts.size(), 4u);
    // Each capture said it stored the page, and the second asked nothing: a page of its own.
    EXPECT_THAT(Calls(parts[0], "ShowMessage", "flags"), testing::ElementsAre("64"));
    EXPECT_THAT(Calls(parts[1], "ShowMessage", "flags"), testing::ElementsAre("64"));
    // Restore typed each value back as the page gave it, the list's choice and the password too.
    EXPECT_THAT(Calls(parts[2], "put_value", "text"),
                testing::ElementsAre(json(kQuery).dump(), json(kMessage).dump(),
                                     json(kChoice).dump(), json(kSecret).dump()));
    EXPECT_THAT(Calls(parts[3], "put_value", "text"),
                testing::ElementsAre(json("\U0001F600 B").dump()));
    EXPECT_THAT(Calls(parts[2], "ShowMessage", "text"), testing::IsEmpty());

    // The file: the two pages under one ANSI URL, each with its exact one.
    const std::string file = ReadText(DataFile());
    const ew::store::DecodeResult decoded = ew::store::DecodeStore(file, nullptr);
    ASSERT_EQ(decoded.verdict.status, ew::store::FileStatus::Complete);
    ASSERT_EQ(decoded.pages.size(), 2u);
    EXPECT_EQ(decoded.pages[0].url, Ansi(kUrlA));
    EXPECT_EQ(decoded.pages[1].url, Ansi(kUrlA));
    EXPECT_EQ(decoded.pages[0].ExactUrl(), kUrlA);
    EXPECT_EQ(decoded.pages[1].ExactUrl(), kUrlB);

    // The password, in its exact and its ANSI form, is nowhere in the clear.
    for (const std::string& secret : {kSecret, Ansi(kSecret), std::string("p\u00e4ss")}) {
        EXPECT_EQ(ew::test::FindIn(file, secret), "") << secret;
    }
    // The search finds what is there: a value that is no secret.
    EXPECT_NE(ew::test::FindIn(file, kQuery), "");
}

// A page's texts given as UTF-16 units: lone surrogates and null characters, which no ANSI form
// and no UTF-8 carries, come back whole, and two addresses that differ only in a lone surrogate
// are two snapshots. Each case is a value of one kind of field on both pages.
TEST_F(ExactPagesTest, LoneSurrogatesAndNullCharactersComeBackWhole) {
    using Units = std::vector<unsigned>;
    struct Case {
        const char* tag;
        const char* type;  // nullptr: none (a text area)
        Units a, b;        // the value on each page
    };
    const Case cases[] = {
        {"INPUT", "text", {0x61, 0xDC00, 0x62}, {0x61, 0xDC01, 0x62}},
        {"INPUT", "text", {'a', 0, 'b', 0, 0, 'c'}, {0, 'z'}},
        {"TEXTAREA", nullptr, {0xD83D}, {'x', 0xDBFF, 0}},
        {"INPUT", "password", {'a', 0, 'b', 0, 0, 'c'}, {'p', 0xD800, 'w'}},
        {"INPUT", "password", {0xDFFF, 0x7B80, 0}, {0xDC00, 0xD800}},
    };
    auto page = [&](unsigned lone, bool changed) {
        json elements = json::array();
        for (size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[i];
            json e = {{"tag", c.tag}, {"name", "f" + std::to_string(i)}};
            if (c.type) e["type"] = c.type;
            e["value"] = changed ? json("x") : json{{"units", lone == 0xDC00 ? c.a : c.b}};
            elements.push_back(e);
        }
        return json{{"url", {{"units", Units{'h', 't', 't', 'p', ':', '/', '/', 's', '/', lone}}}},
                    {"title", "t"},
                    {"elements", elements}};
    };
    const std::vector<std::vector<json>> parts = CaptureTwoThenRestore(
        page(0xDC00, false), page(0xDC01, false), page(0xDC00, true), page(0xDC01, true));
    ASSERT_EQ(parts.size(), 4u);
    // Neither capture asked: the second page is not the first.
    EXPECT_THAT(Calls(parts[0], "ShowMessage", "flags"), testing::ElementsAre("64"));
    EXPECT_THAT(Calls(parts[1], "ShowMessage", "flags"), testing::ElementsAre("64"));
    auto hex = [](const Units& units) {
        return json(ew::test::Utf16Hex(std::wstring(units.begin(), units.end()))).dump();
    };
    std::vector<std::string> wantA, wantB;
    for (const Case& c : cases) {
        wantA.push_back(hex(c.a));
        wantB.push_back(hex(c.b));
    }
    EXPECT_THAT(Calls(parts[2], "put_value", "hex"), testing::ElementsAreArray(wantA));
    EXPECT_THAT(Calls(parts[3], "put_value", "hex"), testing::ElementsAreArray(wantB));

    const ew::store::DecodeResult decoded = ew::store::DecodeStore(ReadText(DataFile()), nullptr);
    ASSERT_EQ(decoded.pages.size(), 2u);
    EXPECT_EQ(decoded.pages[0].url, decoded.pages[1].url);  // one ANSI form
    EXPECT_EQ(decoded.pages[0].ExactUrl(), "http://s/\xed\xb0\x80");
    EXPECT_EQ(decoded.pages[1].ExactUrl(), "http://s/\xed\xb0\x81");
}

// The plugin leaves no plain copy of a password in the memory it gives back: spxhost searches
// every heap block and BSTR the plugin frees, through a capture, a restore and a capture over the
// record, for each password in every form the plugin holds it (its UTF-16 units, its ANSI bytes,
// its exact text). The title, which is no secret and is not wiped, shows that the search sees.
TEST_F(ExactPagesTest, NoPlainPasswordIsLeftInFreedMemory) {
    const std::string title = "a title long enough to be kept outside its string";
    const std::wstring plain = L"a-planted-password-of-some-length";
    // Characters the code page lacks, a lone surrogate and a null character.
    const std::wstring exact = std::wstring(L"p\u00e4ss-\u7b80\u4f53-planted-") + wchar_t(0xDC00) +
                               L"-exact" + wchar_t(0) + L"-tail";
    auto units = [](const std::wstring& text) {
        return json{{"units", std::vector<unsigned>(text.begin(), text.end())}};
    };
    auto page = [&](bool changed) {
        return json{{"url", "https://s.example/login"},
                    {"title", title},
                    {"elements",
                     {Input("pw", changed ? json("x") : units(plain), "password"),
                      Input("pin", changed ? json("x") : units(exact), "password")}}};
    };
    auto hex = [](const std::string& bytes) {
        static const char digits[] = "0123456789abcdef";
        std::string out;
        for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
        return out;
    };
    const std::wstring exactAnsi = exact.substr(0, exact.find(L'\0'));
    const std::vector<std::string> searched = {
        hex(title),
        ew::test::Utf16Hex(plain),
        hex(ew::test::Narrow(plain, CP_ACP)),
        ew::test::Utf16Hex(exact),
        ew::test::Utf16Hex(exactAnsi),
        hex(ew::test::Narrow(exactAnsi, CP_ACP)),
        hex("p\xc3\xa4ss-\xe7\xae\x80\xe4\xbd\x93-planted-\xed\xb0\x80-exact"),
    };
    std::vector<std::string> steps;
    for (const std::string& bytes : searched) steps.insert(steps.end(), {"search-freed", bytes});
    const std::string a = Write("a.json", page(false));
    const std::string a2 = Write("a2.json", page(true));
    steps.insert(steps.end(),
                 {"click", "2", "page", a2, "click", "1", "page", a, "click", "2", "holdings"});
    const Outcome run = Run(steps, a);
    json holdings;
    for (const std::string& line : run.lines) {
        const json j = json::parse(line, nullptr, false);
        if (j.value("step", "") == "holdings") holdings = j;
    }
    ASSERT_TRUE(holdings.contains("freed_holding")) << testing::PrintToString(run.lines);
    const std::vector<uint64_t> found = holdings["freed_holding"];
    ASSERT_EQ(found.size(), searched.size());
    EXPECT_GT(found[0], 0u);  // the title
    for (size_t i = 1; i < found.size(); ++i) EXPECT_EQ(found[i], 0u) << searched[i];
    // The restore wrote both passwords back whole.
    const std::vector<std::vector<json>> parts = ByPage(run);
    ASSERT_GE(parts.size(), 3u);
    EXPECT_THAT(Calls(parts[1], "put_value", "hex"),
                testing::ElementsAre(json(ew::test::Utf16Hex(plain)).dump(),
                                     json(ew::test::Utf16Hex(exact)).dump()));
}

// A file of an earlier version holds the pages alone: restore finds the record by the ANSI URL
// and types the ANSI values, converted whole.
TEST_F(ExactPagesTest, AFileOfAnEarlierVersionRestoresByItsAnsiTexts) {
    const ew::store::PageRecord record =
        ew::test::Page(Ansi(kUrlA), Ansi("A \u7b80\u4f53"),
                       {{"0_q", "text", Ansi(kQuery)}, {"1_m", "textarea", Ansi(kMessage)}});
    const std::string old = ew::store::EncodeStore({record}, nullptr).value();
    WriteText(DataFile(), old);
    const Outcome run = Run({"click", "1"}, Write("a2.json", PageA(true)));
    std::vector<json> lines;
    for (const std::string& line : run.lines) lines.push_back(json::parse(line, nullptr, false));
    EXPECT_THAT(Calls(lines, "put_value", "hex"),
                testing::ElementsAre(json(HexOfAnsi(Ansi(kQuery))).dump(),
                                     json(HexOfAnsi(Ansi(kMessage))).dump()));
    EXPECT_EQ(ReadText(DataFile()), old);
}

}  // namespace
