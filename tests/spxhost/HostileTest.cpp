// Hostile pages, captured by the real plugin in spxhost.exe under Wine (code page 1252): huge
// values, huge pages, texts that the code page cannot carry, NULs inside BSTRs, a collection
// that claims more than it gives, tag names in every case, getters that fail. Each run must end
// without a crash and with nothing outstanding, and leave the data file that the capture rules
// give: ewdat dumps it, and a second run restores from it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "BuiltFiles.h"
#include "PagesRun.h"
#include "ProgramRun.h"
#include "WinText.h"

namespace {

using ew::test::Input;
using ew::test::Outcome;
using nlohmann::json;

json Units(std::vector<unsigned> units, uint64_t repeat = 1) {
    json text{{"units", units}};
    if (repeat != 1) text["repeat"] = repeat;
    return text;
}

json Field(const std::string& key, const std::string& value, const std::string& type = "text",
           int checked = 0) {
    return json{{"key", key}, {"type", type}, {"value", value}, {"checked", checked}};
}

json Stored(const std::string& title, const std::string& url, std::vector<json> fields) {
    return json{{"title", title}, {"url", url}, {"fields", json(std::move(fields))}};
}

// What a restore from the data file writes into one input.
struct Write {
    int ordinal;
    std::string hex;    // the units shown, as the transcript gives them
    size_t length = 0;  // when the text is longer than what is shown
};

std::string HexOf(const std::wstring& text) { return ew::test::Utf16Hex(text); }

struct Case {
    const char* name;
    json page;
    // The dump's pages; nullopt: the file is too large to dump here, and only the restore
    // checks it. An empty list: no file at all.
    std::optional<json> pages;
    std::vector<Write> writes;  // checked only when not empty
};

class HostilePage : public testing::TestWithParam<int> {};

std::vector<Case> Cases() {
    std::vector<Case> cases;
    cases.push_back(
        {"a value of 1 MB",
         {{"url", "https://hostile.test/1mb"}, {"elements", {Input("big", Units({'a'}, 1 << 20))}}},
         json::array(
             {Stored("", "https://hostile.test/1mb", {Field("0_big", std::string(1 << 20, 'a'))})}),
         {{0, HexOf(std::wstring(1024, L'a')), 1 << 20}}});
    cases.push_back({"a value of 100 MB",
                     {{"url", "https://hostile.test/100mb"},
                      {"elements", {Input("big", Units({'b'}, 100 << 20))}}},
                     std::nullopt,
                     {{0, HexOf(std::wstring(1024, L'b')), 100 << 20}}});
    {
        json elements = json::array();
        std::vector<json> fields;
        for (int i = 0; i < 100000; ++i) {
            const std::string n = std::to_string(i);
            elements.push_back(Input("f" + n, "v" + n));
            fields.push_back(Field(n + "_f" + n, "v" + n));
        }
        cases.push_back({"100,000 inputs",
                         {{"url", "https://hostile.test/many"}, {"elements", elements}},
                         json::array({Stored("", "https://hostile.test/many", fields)}),
                         {}});
    }
    {
        json elements = json::array();
        for (int i = 0; i < 100000; ++i) elements.push_back({{"tag", "DIV"}});
        elements.push_back(Input("late", "x"));
        elements.push_back(Input(nullptr, "y"));
        cases.push_back({"100,000 other elements before the first input",
                         {{"url", "https://hostile.test/deep"}, {"elements", elements}},
                         json::array({Stored("", "https://hostile.test/deep",
                                             {Field("100000_late", "x"), Field("100001_", "y")})}),
                         {{100000, HexOf(L"x")}, {100001, HexOf(L"y")}}});
    }
    // Characters that code page 1252 lacks, lone surrogates among them, become its default
    // character; the euro sign is one of its own. Restore types the exact texts kept beside
    // them, lone surrogates included. The dump shows each lone surrogate as its JSON escape
    // (<d800> here, as the JSON library reads none).
    cases.push_back(
        {"texts outside the code page and lone surrogates",
         {{"url", "https://hostile.test/\u4e2d"},
          {"title", Units({0x4E2D, 0x6587})},
          {"elements",
           {Input(Units({0x4E2D, 'A'}), Units({0xD800, 'b', 0xDC00, 0x20AC})),
            Input(Units({0xDFFF}), "plain", Units({'t', 0xD834, 'x', 't'}))}}},
         json::array({[] {
             json page = Stored("??", "https://hostile.test/?",
                                {Field("0_?A", "?b?\u20ac"), Field("1_?", "plain", "t?xt")});
             page["exact"] = {{"title", "\u4e2d\u6587"}, {"url", "https://hostile.test/\u4e2d"}};
             page["fields"][0]["exact"] = {{"key", "0_\u4e2dA"}, {"value", "<d800>b<dc00>\u20ac"}};
             page["fields"][1]["exact"] = {{"key", "1_<dfff>"}, {"type", "t<d834>xt"}};
             return page;
         }()}),
         {{0, HexOf({0xD800, L'b', 0xDC00, 0x20AC})}, {1, HexOf(L"plain")}}});
    // Each text's ANSI form ends at its first NUL; the exact texts keep the whole BSTR, and
    // restore types it whole.
    cases.push_back(
        {"a NUL inside a BSTR",
         {{"url", "https://hostile.test/nul"},
          {"title", Units({'t', 0, 'u'})},
          {"elements",
           {Input(Units({'n', 0, 'm'}), Units({'a', 'b', 0, 'c'}), Units({'t', 'e', 0, 'x'}))}}},
         json::array({[] {
             json page = Stored("t", "https://hostile.test/nul", {Field("0_n", "ab", "te")});
             page["exact"] = {{"title", std::string("t\0u", 3)}};
             page["fields"][0]["exact"] = {{"key", std::string("0_n\0m", 5)},
                                           {"type", std::string("te\0x", 4)},
                                           {"value", std::string("ab\0c", 4)}};
             return page;
         }()}),
         {{0, HexOf(std::wstring(L"ab\0c", 4))}}});
    cases.push_back({"a collection whose length is larger than the elements it gives",
                     {{"url", "https://hostile.test/short"},
                      {"length", 1000000},
                      {"elements", {Input("a", "1"), nullptr, Input("b", "2")}}},
                     json::array({Stored("", "https://hostile.test/short",
                                         {Field("0_a", "1"), Field("2_b", "2")})}),
                     {{0, HexOf(L"1")}, {2, HexOf(L"2")}}});
    {
        json elements = json::array();
        for (const char* tag : {"input", "Input", "iNpUt", "INPUT", "INPUTS", "INPU", " INPUT", ""})
            elements.push_back({{"tag", tag}, {"name", tag}, {"type", "text"}, {"value", tag}});
        cases.push_back(
            {"tag names in every case",
             {{"url", "https://hostile.test/tags"}, {"elements", elements}},
             json::array({Stored("", "https://hostile.test/tags",
                                 {Field("0_input", "input"), Field("1_Input", "Input"),
                                  Field("2_iNpUt", "iNpUt"), Field("3_INPUT", "INPUT")})}),
             {{0, HexOf(L"input")},
              {1, HexOf(L"Input")},
              {2, HexOf(L"iNpUt")},
              {3, HexOf(L"INPUT")}}});
    }
    // A failing getter reads as the empty text (and not checked); a failing put_value is passed
    // over.
    {
        json failing = Input("n", "v", "text");
        failing["checked"] = true;
        failing["fail"] = {"name", "value", "type", "checked"};
        json refusing = Input("r", "w");
        refusing["fail"] = {"put_value"};
        json notag = Input("t", "u");
        notag["fail"] = {"tagName"};
        cases.push_back({"every getter of an input failing",
                         {{"url", "https://hostile.test/fail"},
                          {"title", "T"},
                          {"fail", {"title"}},
                          {"elements", {failing, refusing, notag}}},
                         json::array({Stored("", "https://hostile.test/fail",
                                             {Field("0_", "", ""), Field("1_r", "w")})}),
                         {{0, ""}, {1, HexOf(L"w")}}});
    }
    cases.push_back({"the URL's getter failing: nothing is stored",
                     {{"url", "https://hostile.test/nourl"},
                      {"fail", {"url"}},
                      {"elements", {Input("a", "1")}}},
                     json::array(),
                     {}});
    cases.push_back({"the length's getter failing: nothing is stored",
                     {{"url", "https://hostile.test/nolength"},
                      {"length", "fail"},
                      {"elements", {Input("a", "1")}}},
                     json::array(),
                     {}});
    return cases;
}

// Runs spxhost.exe on the page with the data folder given; checks the end of the run.
Outcome RunHost(const std::string& page, const std::string& folder,
                const std::vector<std::string>& steps) {
    std::vector<std::string> args = {"--data-dir", folder, "--page", page};
    args.insert(args.end(), steps.begin(), steps.end());
    Outcome run = ew::test::RunProgram(ew::test::SpxhostPath(), args);
    EXPECT_TRUE(ew::test::RanToItsEnd(run));
    for (const std::string& line : run.lines) {
        EXPECT_EQ(line.find("\"unexpected\""), std::string::npos) << line.substr(0, 300);
        EXPECT_EQ(line.find("\"crash\""), std::string::npos) << line.substr(0, 300);
    }
    return run;
}

TEST_P(HostilePage, EndsWithTheFileTheRulesGiveAndNothingOutstanding) {
    const Case c = Cases()[static_cast<size_t>(GetParam())];
    SCOPED_TRACE(c.name);
    const ew::test::TemporaryFolder folder("hostile-" + std::to_string(GetParam()));
    const std::string file = folder.File("Entrywarden.dat");
    const std::string page = folder.File("page.json");
    ew::test::WriteText(page, c.page.dump());

    RunHost(page, folder.Path(), {"init", "create-panel", "click", "2", "destroy-panel"});

    const bool stored = !c.pages || !c.pages->empty();
    EXPECT_EQ(GetFileAttributesA(file.c_str()) != INVALID_FILE_ATTRIBUTES, stored);
    if (c.pages && stored) {
        Outcome dump = ew::test::RunProgram(EW_EWDAT_PATH, {"dump", file});
        EXPECT_EQ(dump.status, 0u) << testing::PrintToString(dump.errors);
        ASSERT_EQ(dump.lines.size(), 1u);
        // A lone surrogate's escape as <dc00>: the JSON library refuses it.
        const std::regex lone(R"(\\u(d[89a-f][0-9a-f]{2}))");
        const json document = json::parse(std::regex_replace(dump.lines[0], lone, "<$1>"));
        EXPECT_EQ(document["pages"], *c.pages);
    }

    if (!c.writes.empty()) {
        // A new process: the store comes from the file alone.
        Outcome run =
            RunHost(page, folder.Path(), {"init", "create-panel", "click", "1", "destroy-panel"});
        std::vector<json> writes;
        for (const std::string& line : run.lines) {
            if (line.rfind(R"({"call":"put_value")", 0) == 0) writes.push_back(json::parse(line));
        }
        ASSERT_EQ(writes.size(), c.writes.size());
        for (size_t i = 0; i < writes.size(); ++i) {
            EXPECT_EQ(writes[i]["ordinal"], c.writes[i].ordinal) << i;
            EXPECT_EQ(writes[i]["hex"], c.writes[i].hex) << i;
            EXPECT_EQ(writes[i].value("length", size_t{0}), c.writes[i].length) << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Pages, HostilePage, testing::Range(0, static_cast<int>(Cases().size())),
                         [](const testing::TestParamInfo<int>& info) {
                             std::string name = Cases()[static_cast<size_t>(info.param)].name;
                             for (char& ch : name) {
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

}  // namespace
