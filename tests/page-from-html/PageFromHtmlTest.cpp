/*
 * Checks the HTML to JSON converter at two levels. Some tests call the library functions
 * in-process and compare the returned JSON or string, while others start the built program through
 * a shell and judge its exit status, output and error text. The helpers in front carry both paths:
 * one runs the program and captures its streams in temporary files, others cut the element list or
 * its inputs out of a converted page. Larger groups of cases sit in tables that pair markup with
 * the expected result, and a scoped trace names the failing row.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PageFromHtml.h"

namespace {

using nlohmann::ordered_json;
using pagefromhtml::DecodeToUtf8;
using pagefromhtml::FileUrl;
using pagefromhtml::PageFromHtml;

// Reads in binary so that line ends and encoded bytes arrive unchanged. A file that cannot be
// opened gives an empty string rather than an error, so a caller notices it only through what it
// does with the text.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Makes one shell word of any argument. Inside single quotes the shell treats everything but the
// quote itself literally, so a quote closes the word, adds an escaped quote and opens it again:
// it's becomes 'it'\''s'.
std::string Quote(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// The status is the program's exit code, or -1 when it did not exit normally, for instance when a
// signal ended it. No real exit code is negative, so the two cannot be confused.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the converter as a user does, with its output and errors captured.
ToolRun Convert(const std::vector<std::string>& args) {
    // Tests run in parallel processes: each run gets its own output files.
    static int runs = 0;
    const std::string dir = ::testing::TempDir();
    // The process id separates parallel test processes and the counter separates runs within one
    // process, giving names such as page-from-html.4321.2.out.
    const std::string stem =
        dir + "/page-from-html." + std::to_string(::getpid()) + "." + std::to_string(++runs);
    const std::string out = stem + ".out";
    const std::string err = stem + ".err";
    std::string command = Quote(PAGE_FROM_HTML);
    for (const auto& arg : args) command += " " + Quote(arg);
    command += " >" + Quote(out) + " 2>" + Quote(err);
    // The result is a wait status and not the exit code itself, so it has to be unpacked with the
    // W macros before a test compares it with 0 or 2.
    const int raw = std::system(command.c_str());
    // Both files must be read here, before they are removed below.
    ToolRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out), ReadFile(err)};
    std::remove(out.c_str());
    std::remove(err.c_str());
    return run;
}

ordered_json Elements(const std::string& html) { return PageFromHtml(html, "")["elements"]; }

// The INPUT entries of a page, in order.
std::vector<ordered_json> Inputs(const std::string& html) {
    std::vector<ordered_json> inputs;
    for (const auto& element : Elements(html))
        if (element["tag"] == "INPUT") inputs.push_back(element);
    return inputs;
}

// Builds the expected entry of one input. ordered_json compares members in sequence, so the order
// tag, name, type, value, checked is part of what the tests demand; the same keys in another order
// would not be equal.
ordered_json Input(const char* name, const char* type, const char* value, bool checked) {
    return {
        {"tag", "INPUT"}, {"name", name}, {"type", type}, {"value", value}, {"checked", checked}};
}

TEST(PageFromHtmlTool, ConvertsNestedFormsUnnamedInputsAndAMissingType) {
    const ToolRun run =
        Convert({"--url", "https://example.test/login", FIXTURES "/nested-forms.html"});
    // Stops here on failure and prints the tool's error text, since parsing the output of a failed
    // run would only throw and hide the cause.
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The inner FORM start tag is dropped by the parser, so its inputs stay in the outer form
    // and the ordinals are those of a browser's all-collection.
    const ordered_json expected = {{"url", "https://example.test/login"},
                                   {"title", "登入 Sign in"},
                                   {"elements",
                                    {{{"tag", "HTML"}},
                                     {{"tag", "HEAD"}},
                                     {{"tag", "META"}},
                                     {{"tag", "TITLE"}},
                                     {{"tag", "BODY"}},
                                     {{"tag", "FORM"}},
                                     Input("user", "text", "陳美玲", false),
                                     Input("pin", "password", "", false),
                                     Input("", "text", "", false),
                                     Input("keep", "checkbox", "on", true),
                                     {{"tag", "DIV"}},
                                     Input("", "hidden", "t0k3n", false),
                                     Input("via", "radio", "mail", false)}}};
    EXPECT_EQ(ordered_json::parse(run.out), expected);
}

TEST(PageFromHtmlTool, UrlDefaultsToTheFilesOwnUrl) {
    // Without --url the path argument supplies the address. The expectation is built with FileUrl
    // from the same path, so it holds wherever the fixtures directory lies.
    const ToolRun run = Convert({FIXTURES "/nested-forms.html"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ordered_json::parse(run.out)["url"], FileUrl(FIXTURES "/nested-forms.html"));
}

TEST(PageFromHtmlTool, MissingUnreadableFileOrBadArgumentsExitWithTwo) {
    const std::string missing = ::testing::TempDir() + "/no-such-page.html";
    // In order: a file that does not exist, a directory in place of a file, no arguments, an
    // option lacking its value, an unknown option, and two page arguments. They share status 2, an
    // empty standard output and a message on standard error.
    const std::vector<std::vector<std::string>> cases = {
        {missing}, {::testing::TempDir()}, {}, {"--url"}, {"--bogus", missing}, {"a", "b"}};
    for (const auto& args : cases) {
        const ToolRun run = Convert(args);
        // front() on an empty vector is undefined, so the case without arguments needs its own
        // label.
        SCOPED_TRACE(args.empty() ? "(no arguments)" : args.front());
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err, "");
    }
    EXPECT_THAT(Convert({missing}).err, ::testing::HasSubstr(missing));
}

TEST(PageFromHtml, InputsReportNameTypeValueAndCheckedAsTheEngineDoes) {
    // The rows pin how type steers the value. An unknown type falls back to text; line breaks
    // vanish from a text value but stay in a hidden one; email is trimmed; a file input never
    // reports its value attribute; a checkbox or radio without a value reports "on". The checked
    // flag follows the attribute even on a text input.
    const struct {
        const char* markup;
        ordered_json expected;
    } cases[] = {
        {"<input>", Input("", "text", "", false)},
        {"<input name=q type=SEARCH value=x>", Input("q", "search", "x", false)},
        {"<input type=bogus name=b>", Input("b", "text", "", false)},
        {"<input type=datetime-local name=d value=2026-01-02T03:04>",
         Input("d", "datetime-local", "2026-01-02T03:04", false)},
        {"<input type=checkbox name=c>", Input("c", "checkbox", "on", false)},
        {"<input type=checkbox name=c value=yes checked>", Input("c", "checkbox", "yes", true)},
        {"<input type=radio name=r checked>", Input("r", "radio", "on", true)},
        {"<input name=t checked>", Input("t", "text", "", true)},
        {"<input name=\"\" value=\"a\nb\rc\">", Input("", "text", "abc", false)},
        {"<input type=hidden name=h value=\"a\nb\">", Input("h", "hidden", "a\nb", false)},
        {"<input type=email name=e value=\" x@example.test \">",
         Input("e", "email", "x@example.test", false)},
        {"<input type=file name=f value=C:\\secret.txt>", Input("f", "file", "", false)},
        {"<input name=n value=\"&lt;&amp;&#x4E2D;\">", Input("n", "text", "<&中", false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        const auto inputs = Inputs(c.markup);
        // Must be an ASSERT, because the next check indexes the first entry.
        ASSERT_EQ(inputs.size(), 1u);
        EXPECT_EQ(inputs[0], c.expected);
    }
}

TEST(PageFromHtml, OnlyTheLastCheckedRadioOfAGroupStaysChecked) {
    // Condenses a page to one digit per input in document order. In the first case below, the
    // second radio unchecks the first and the third was never checked, hence 010.
    const auto checked = [](const std::string& html) {
        std::string flags;
        for (const auto& input : Inputs(html)) flags += input["checked"] ? '1' : '0';
        return flags;
    };
    // One form, one name: the last one wins.
    EXPECT_EQ(checked("<form><input type=radio name=a checked><input type=radio name=a checked>"
                      "<input type=radio name=a></form>"),
              "010");
    // Other forms, other names, other case of the name and unnamed radios are other groups.
    EXPECT_EQ(checked("<form><input type=radio name=a checked></form>"
                      "<form><input type=radio name=a checked></form>"
                      "<input type=radio name=a checked><input type=radio name=A checked>"
                      "<input type=radio checked><input type=radio checked>"),
              "111111");
    // Checkboxes of one name are independent.
    EXPECT_EQ(checked("<input type=checkbox name=a checked><input type=checkbox name=a checked>"),
              "11");
}

TEST(PageFromHtml, TextAreasCarryTheirTextAndListsTheirOptions) {
    // Real options appear as value, text and selected without a tag, while other elements inside a
    // list appear with their tag alone. Here too the key order in the expected JSON matters.
    const struct {
        const char* markup;
        ordered_json expected;
    } cases[] = {
        // The parser drops the line break right after the start tag and reads CR LF as LF.
        {"<textarea name=note>\nDear Mei,\r\n&lt;see&gt; you\n</textarea>",
         {{"tag", "TEXTAREA"}, {"name", "note"}, {"value", "Dear Mei,\n<see> you\n"}}},
        {"<textarea><b>not bold</b></textarea>",
         {{"tag", "TEXTAREA"}, {"name", ""}, {"value", "<b>not bold</b>"}}},
        // An option without a value has its text as value; its text is its blanks collapsed.
        {"<select name=city><option value=tpe>Taipei<option>  New\n  Taipei </option>"
         "<option value=\"\" selected>none</select>",
         ordered_json::parse(R"({"tag":"SELECT","name":"city","multiple":false,"options":[
            {"value":"tpe","text":"Taipei","selected":false},
            {"value":"New Taipei","text":"New Taipei","selected":false},
            {"value":"","text":"none","selected":true}]})")},
        // Every element inside the list is one of the all-collection, in document order.
        {"<select multiple><optgroup label=g><option selected>a<option selected>b</optgroup>"
         "<script>var x;</script></select>",
         ordered_json::parse(R"({"tag":"SELECT","name":"","multiple":true,"options":[
            {"tag":"OPTGROUP"},{"value":"a","text":"a","selected":true},
            {"value":"b","text":"b","selected":true},{"tag":"SCRIPT"}]})")},
        {"<select name=empty></select>",
         ordered_json::parse(R"({"tag":"SELECT","name":"empty","multiple":false,"options":[]})")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markup);
        const ordered_json elements = Elements(c.markup);
        // The count also proves that a list's options and other children are not repeated at the
        // top level: a select with two options still adds a single entry.
        ASSERT_EQ(elements.size(), 4u) << elements.dump();  // HTML, HEAD, BODY and it
        EXPECT_EQ(elements[3], c.expected);
    }
    // The options are inside their list, not listed again after it.
    std::vector<std::string> tags;
    for (const auto& element :
         Elements("<form><select><option>a<option>b</select><input name=after></form>"))
        tags.push_back(element["tag"]);
    EXPECT_THAT(tags, ::testing::ElementsAre("HTML", "HEAD", "BODY", "FORM", "SELECT", "INPUT"));
}

TEST(PageFromHtml, ListsEveryElementOfTheDocumentInOrderWithTheEnginesTagNames) {
    // HTML elements report upper-case names, but SVG ones keep their own spelling, and SPAN inside
    // foreignObject is HTML again. The INPUT at the end is the table cell's; the one in the
    // template, like its I, must not show up.
    std::vector<std::string> tags;
    for (const auto& element :
         Elements("<p>x<my-widget><b></b></my-widget></p><template><input name=t><i></i>"
                  "</template><svg><foreignObject><span></span></foreignObject></svg>"
                  "<!-- a comment --><table><tr><td><input name=cell></table>"))
        tags.push_back(element["tag"]);
    // The parser adds HTML, HEAD, BODY and TBODY; a template's contents are not in the
    // document; comments are no elements.
    EXPECT_THAT(tags, ::testing::ElementsAre("HTML", "HEAD", "BODY", "P", "MY-WIDGET", "B",
                                             "TEMPLATE", "svg", "foreignObject", "SPAN", "TABLE",
                                             "TBODY", "TR", "TD", "INPUT"));
}

TEST(PageFromHtml, TitleIsTheFirstTitleWithItsBlanksCollapsed) {
    // A title counts wherever it stands in the document, even in the body, but not inside a
    // template. Character references are decoded, and a page without a title gives an empty string
    // instead of a missing key.
    const struct {
        const char* html;
        const char* title;
    } cases[] = {
        {"<title>\n  A \t  B\r\n</title><title>second</title>", "A B"},
        {"<body><title>late &amp; \xE4\xB8\xAD</title>", "late & \xE4\xB8\xAD"},
        {"<template><title>inside</title></template><title>outside</title>", "outside"},
        {"<p>no title", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.html);
        EXPECT_EQ(PageFromHtml(c.html, "u")["title"], c.title);
    }
}

TEST(DecodeToUtf8, ByteOrderMarkThenMetaCharsetDecide) {
    const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文 in UTF-8
    // The UTF-16 rows pass their length of 12 explicitly because the bytes contain NULs, at which
    // a plain literal would be cut off. A byte order mark is dropped from the result, whereas a
    // META stays in the text as written, still naming the old charset.
    const struct {
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"\xEF\xBB\xBF<p>" + chinese, "<p>" + chinese},
        {std::string("\xFF\xFE<\0p\0>\0\x2D\x4E\x87\x65", 12), "<p>" + chinese},
        {std::string("\xFE\xFF\0<\0p\0>\x4E\x2D\x65\x87", 12), "<p>" + chinese},
        {"<meta charset=big5><p>\xA4\xA4\xA4\xE5", "<meta charset=big5><p>" + chinese},
        {"<META HTTP-EQUIV=Content-Type CONTENT='text/html; Charset=BIG5'>\xA4\xA4",
         "<META HTTP-EQUIV=Content-Type CONTENT='text/html; Charset=BIG5'>\xE4\xB8\xAD"},
        {"<meta charset=\"windows-1252\">\xE9", "<meta charset=\"windows-1252\">\xC3\xA9"},
        {"<meta name=viewport content=x><meta charset=big5>\xA4\xA4",
         "<meta name=viewport content=x><meta charset=big5>\xE4\xB8\xAD"},
        // A byte that Big5 cannot decode becomes U+FFFD and the rest still decodes.
        {"<meta charset=big5>\xFF\xA4\xA4", "<meta charset=big5>\xEF\xBF\xBD\xE4\xB8\xAD"},
        // UTF-8 is the default, and a META that claims UTF-16 means UTF-8.
        {"<p>" + chinese, "<p>" + chinese},
        {"<meta charset=utf-16><p>" + chinese, "<meta charset=utf-16><p>" + chinese},
        // A charset named after the first 1024 bytes is not looked for.
        {std::string(1024, ' ') + "<meta charset=big5>\xA4\xA4",
         std::string(1024, ' ') + "<meta charset=big5>\xA4\xA4"},
    };
    for (const auto& c : cases) {
        // Shortened for the row that starts with 1024 blanks.
        SCOPED_TRACE(c.bytes.substr(0, 64));
        // Declared inside the loop so that a note from one row cannot leak into the next. Even the
        // replaced byte and the UTF-16 claim are expected to leave it empty.
        std::string note;
        EXPECT_EQ(DecodeToUtf8(c.bytes, &note), c.expected);
        EXPECT_EQ(note, "");
    }
}

TEST(DecodeToUtf8, AnUnknownCharsetIsReadAsUtf8WithANote) {
    // The two bytes after the META are one UTF-8 character and must come back untouched; a
    // single-byte fallback would turn them into two. The note has to name the charset that was not
    // recognised.
    std::string note;
    EXPECT_EQ(DecodeToUtf8("<meta charset=x-none>\xC3\xA9", &note),
              "<meta charset=x-none>\xC3\xA9");
    EXPECT_THAT(note, ::testing::HasSubstr("x-none"));
}

TEST(FileUrl, IsAbsoluteAndPercentEncoded) {
    // Besides blanks and non-ASCII bytes, the percent sign, # and ? need encoding, or a reader of
    // the URL would take them for an escape, a fragment or a query. Slashes stay as separators.
    EXPECT_EQ(FileUrl("/srv/pages/a b/\xE4\xB8\xAD%#?.html"),
              "file:///srv/pages/a%20b/%E4%B8%AD%25%23%3F.html");
    // Dot segments are resolved: x and the .. after it cancel out, leaving /srv/y.html.
    EXPECT_EQ(FileUrl("/srv/./x/../y.html"), "file:///srv/y.html");
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(FileUrl("page.html"), FileUrl(cwd + "/page.html"));
}

// A page's frames from the files beside it, each a document of its own: a src relative to the
// document it is in, a srcdoc, and every frame whose document cannot be had from the page's own
// folder a frame without a document.
TEST(PageFromHtmlTool, FramesAreReadFromTheFilesBesideThePage) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::path(::testing::TempDir()) / ("page-from-html-frames." + std::to_string(::getpid()));
    // A failed ASSERT returns before the cleanup at the end, so a folder left by an earlier
    // process with the same id may still be here.
    fs::remove_all(dir);
    fs::create_directories(dir / "site" / "sub");
    const auto write = [](const fs::path& path, const std::string& text) {
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the converter is started.
        std::ofstream(path, std::ios::binary) << text;
    };
    write(dir / "outside.html", "<input name=stolen>");
    // The checks below go by position: 0 is a readable file in a subfolder; 1 to 7 are the parent
    // folder by two routes, an absolute path, a file: address, a remote page, a missing file and
    // no src; 8 has both src and srcdoc, where srcdoc wins; 9 frames itself.
    write(dir / "site" / "top.html",
          "<title>Top</title><input name=q value=top>"
          "<iframe src='sub/a.html?x=1#f'></iframe>"
          "<iframe src='../outside.html'></iframe>"
          "<iframe src='sub/../../outside.html'></iframe>"
          "<iframe src='" +
              (dir / "outside.html").string() +
              "'></iframe>"
              "<iframe src='file:outside.html'></iframe>"
              "<iframe src='https://elsewhere.test/'></iframe>"
              "<iframe src='missing.html'></iframe>"
              "<iframe></iframe>"
              "<iframe src='sub/a.html' srcdoc='<input name=s value=doc>'></iframe>"
              "<iframe src='self.html'></iframe>");
    write(dir / "site" / "self.html", "<iframe src='self.html'></iframe>");
    // There is no b.html beside top.html, so this inner frame is found only if its src is resolved
    // against a.html's own folder.
    write(dir / "site" / "sub" / "a.html", "<frameset><frame src='b.html'></frameset>");
    write(dir / "site" / "sub" / "b.html", "<textarea name=n>deep</textarea>");
    const ToolRun run = Convert({(dir / "site" / "top.html").string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const ordered_json page = ordered_json::parse(run.out);
    const ordered_json& frames = page["frames"];
    ASSERT_EQ(frames.size(), 10u) << run.out;
    const ordered_json none = {{"document", nullptr}};
    // The query and fragment are ignored when looking for the file but kept in the reported
    // address.
    EXPECT_EQ(frames[0]["url"], FileUrl((dir / "site" / "sub" / "a.html").string()) + "?x=1#f");
    ASSERT_EQ(frames[0]["frames"].size(), 1u);
    EXPECT_EQ(frames[0]["frames"][0]["elements"].back()["value"], "deep");
    for (size_t i = 1; i <= 7; ++i) EXPECT_EQ(frames[i], none) << i;
    EXPECT_EQ(frames[8]["url"], "about:srcdoc");
    EXPECT_EQ(frames[8]["elements"].back()["value"], "doc");
    // A page that frames itself ends at the depth the plugin walks to.
    ordered_json self = frames[9];
    // Counts frames[9] as level 1 and adds one per step inwards. With a limit of 3, levels 1 to 3
    // would have documents and level 4 would be the empty frame, so the count ends at the limit
    // plus one.
    size_t depth = 1;
    while (self.contains("frames")) {
        // Replacing a value by its own child works because JSON assignment takes its argument by
        // value: the child is copied before the parent is released.
        self = self["frames"][0];
        ++depth;
    }
    EXPECT_EQ(self, none);
    EXPECT_EQ(depth, pagefromhtml::FrameReader::kMostDepth + 1);
    // Nothing of the file outside the page's folder came in.
    EXPECT_EQ(run.out.find("stolen"), std::string::npos);
    fs::remove_all(dir);
}

TEST(DemoPage, TheSampleDescriptionIsTheConversionOfTheSampleHtml) {
    const auto expected = ordered_json::parse(ReadFile(DEMO_PAGES "/sample.json"));
    // The address is taken from the expected description, so the comparison does not depend on
    // where the sample lies. A change to either sample file, or to the converter's output,
    // requires the description to be brought in line.
    const ToolRun run = Convert({"--url", expected["url"], DEMO_PAGES "/sample.html"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ordered_json::parse(run.out), expected);
}

}  // namespace
