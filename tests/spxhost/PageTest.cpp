// The scriptable host's COM page on its own: the description it is built from, what its objects
// hand over, and what it counts.
#include <exdisp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <mshtml.h>
#include <oleauto.h>
#include <windows.h>
#include <wrl/client.h>

#include <string>

#include "BrowserPage.h"
#include "PageTesting.h"
#include "TemporaryFolder.h"

namespace {

using Microsoft::WRL::ComPtr;
using nlohmann::json;
using nlohmann::ordered_json;
using testing::ElementsAre;
using testing::HasSubstr;

class PageTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        spxhost::HookBstrImports(GetModuleHandleW(nullptr));
        spxhost::KeepPageCalls(true);
    }

    std::unique_ptr<spxhost::BrowserPage> Make(const char* description) {
        return spxhost::PageFromJson(json::parse(description),
                                     [this](const ordered_json& line) { lines.push_back(line); });
    }

    // The host's browser object: it comes without a reference of the caller's.
    IWebBrowser2* Browser(spxhost::BrowserPage& page) {
        int32_t view = -1;
        EXPECT_EQ(page.Query9(&view), 0);
        void* browser = nullptr;
        EXPECT_EQ(page.Query18(view, &browser), 0);
        return static_cast<IWebBrowser2*>(browser);
    }

    // The element at `ordinal`, reached as the plugin reaches it.
    ComPtr<IHTMLElement> At(spxhost::BrowserPage& page, int32_t ordinal) {
        ComPtr<IDispatch> dispatch;
        ComPtr<IHTMLDocument2> document;
        ComPtr<IHTMLElementCollection> all;
        ComPtr<IDispatch> item;
        ComPtr<IHTMLElement> element;
        VARIANT name, index;
        V_VT(&name) = VT_I4;
        V_I4(&name) = ordinal;
        V_VT(&index) = VT_I4;
        V_I4(&index) = 0;
        if (Browser(page)->get_Document(&dispatch) != S_OK || dispatch.As(&document) != S_OK ||
            document->get_all(&all) != S_OK || all->item(name, index, &item) != S_OK || !item ||
            item.As(&element) != S_OK) {
            return nullptr;
        }
        return element;
    }

    // The input view of the page's first element.
    ComPtr<IHTMLInputElement> FirstInput(spxhost::BrowserPage& page) {
        ComPtr<IHTMLInputElement> input;
        ComPtr<IHTMLElement> element = At(page, 0);
        if (!element || element.As(&input) != S_OK) return nullptr;
        return input;
    }

    std::vector<ordered_json> lines;
};

TEST_F(PageTest, DescriptionGivesEveryKeyItsDefaultAndSavesInTheSameFormat) {
    auto page = Make(R"({"url":"https://example.test/","elements":[{"tag":"INPUT","name":null},
        null,{"tag":"DIV","elementView":false,"fail":["tagName"]}],"length":"fail"})");
    const auto expected = ordered_json::parse(R"({"url":"https://example.test/","title":"",
        "elements":[{"tag":"INPUT","name":null,"type":"","value":"","checked":false},null,
        {"tag":"DIV","name":"","type":"","value":"","checked":false,"fail":["tagName"],
         "elementView":false}],
        "document":"html","collection":true,"length":"fail","browser":true,"query9":0,
        "query18":0})");
    EXPECT_EQ(spxhost::DescribePage(*page), expected);

    const ew::test::TemporaryFolder folder("ew-page-test");
    const std::string file = folder.File("page.json");
    page->Save(file);
    EXPECT_EQ(spxhost::DescribePage(*spxhost::LoadPage(file, nullptr)), expected);
}

TEST_F(PageTest, FaultyDescriptionsAreRefusedWithTheProblemNamed) {
    const struct {
        const char* description;
        const char* problem;
    } cases[] = {
        {R"({"elements":[{"tag":"INPUT","nmae":"x"}]})", "unknown key \"nmae\""},
        {R"({"elements":[{"fail":["put_name"]}]})", "put_name"},
        {R"({"document":"pdf"})", "document"},
        {R"({"length":"many"})", "length"},
        {R"({"url":3})", "url"},
        {R"([1])", "object"},
        {R"({"title":{"units":[65536]}})", "code unit"},
        {R"({"title":{"units":"AB"}})", "units"},
        {R"({"title":{"units":[65],"repeat":-1}})", "repeat"},
        {R"({"title":{"units":[65],"times":2}})", "unknown key \"times\""},
        {R"({"title":{"units":[65,66],"repeat":1073741824}})", "2^30"},
        {R"({"elements":[{"tag":"TEXTAREA","type":"text"}]})", "unknown key \"type\""},
        {R"({"elements":[{"tag":"TEXTAREA","fail":["checked"]}]})", "checked"},
        {R"({"elements":[{"tag":"SELECT","value":"a"}]})", "unknown key \"value\""},
        {R"({"elements":[{"tag":"SELECT","options":{"text":"a"}}]})", "options"},
        {R"({"elements":[{"tag":"SELECT","options":["a"]}]})", "option 0"},
        {R"({"elements":[{"tag":"SELECT","options":[{"text":"a","label":"b"}]}]})",
         "unknown key \"label\""},
        {R"({"elements":[{"tag":"SELECT","options":[{"tag":"OPTGROUP","text":"b"}]}]})",
         "unknown key \"text\""},
    };
    for (const auto& c : cases) {
        try {
            Make(c.description);
            ADD_FAILURE() << c.description << " was accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.problem)) << c.description;
        }
    }
    try {
        spxhost::LoadPage("Z:\\no\\such\\page.json", nullptr);
        ADD_FAILURE() << "a missing file was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), HasSubstr("page.json"));
    }
}

TEST_F(PageTest, ObjectsServeTheDescriptionAndCountWhatTheCallerHolds) {
    auto page = Make(R"({"url":"https://ex\u00e4mple.test/","elements":[{"tag":"input",
        "name":"a\u0000b","value":"v","fail":["type"]}],"length":3})");
    const int refs = spxhost::ComRefsOutstanding();
    const int bstrs = spxhost::BstrsOutstanding();

    IWebBrowser2* browser = Browser(*page);
    EXPECT_EQ(spxhost::ComRefsOutstanding(), refs);
    ComPtr<IDispatch> dispatch;
    ASSERT_EQ(browser->get_Document(&dispatch), S_OK);
    ComPtr<IHTMLDocument2> document;
    ASSERT_EQ(dispatch.As(&document), S_OK);
    BSTR url = nullptr;
    ASSERT_EQ(document->get_URL(&url), S_OK);
    EXPECT_EQ(std::wstring(url, SysStringLen(url)), L"https://ex\u00e4mple.test/");
    EXPECT_EQ(spxhost::BstrsOutstanding(), bstrs + 1);
    SysFreeString(url);
    EXPECT_EQ(spxhost::BstrsOutstanding(), bstrs);

    ComPtr<IHTMLElementCollection> all;
    ASSERT_EQ(document->get_all(&all), S_OK);
    LONG length = 0;
    ASSERT_EQ(all->get_length(&length), S_OK);
    EXPECT_EQ(length, 3);
    VARIANT name, index;
    V_VT(&name) = VT_I4;
    V_I4(&name) = 2;  // within the length, past the elements
    V_VT(&index) = VT_I4;
    V_I4(&index) = 0;
    ComPtr<IDispatch> item;
    EXPECT_EQ(all->item(name, index, &item), S_OK);
    EXPECT_EQ(item, nullptr);
    V_I4(&name) = 0;
    ASSERT_EQ(all->item(name, index, &item), S_OK);
    ComPtr<IHTMLInputElement> input;
    ASSERT_EQ(item.As(&input), S_OK);
    BSTR text = nullptr;
    ASSERT_EQ(input->get_name(&text), S_OK);
    EXPECT_EQ(std::wstring(text, SysStringLen(text)), std::wstring(L"a\0b", 3));
    SysFreeString(text);
    text = nullptr;
    EXPECT_EQ(input->get_type(&text), E_FAIL);
    EXPECT_EQ(text, nullptr);

    BSTR value = SysAllocString(L"\u00e9\U0001F600");
    EXPECT_EQ(input->put_value(value), S_OK);
    SysFreeString(value);
    EXPECT_EQ(lines.back(), ordered_json::parse(R"({"call":"put_value","ordinal":0,
        "text":"\u00e9\ud83d\ude00","hex":"e9003dd800de"})"));
    EXPECT_EQ(spxhost::DescribePage(*page)["elements"][0]["value"], "\u00e9\U0001F600");

    BSTR id = nullptr;
    ComPtr<IHTMLElement> element;
    ASSERT_EQ(input.As(&element), S_OK);
    EXPECT_EQ(element->get_id(&id), E_NOTIMPL);
    EXPECT_EQ(lines.back(),
              ordered_json::parse(R"({"call":"unexpected","method":"IHTMLElement::get_id"})"));

    EXPECT_GT(spxhost::ComRefsOutstanding(), refs);
    element.Reset();
    input.Reset();
    item.Reset();
    all.Reset();
    document.Reset();
    dispatch.Reset();
    EXPECT_EQ(spxhost::ComRefsOutstanding(), refs);
    EXPECT_EQ(spxhost::BstrsOutstanding(), bstrs);
}

TEST_F(PageTest, OverReleaseAndDoubleFreeShowAsNegativeCounts) {
    auto page = Make(R"({"title":"t"})");
    const int refs = spxhost::ComRefsOutstanding();
    const int bstrs = spxhost::BstrsOutstanding();
    IWebBrowser2* browser = Browser(*page);
    browser->Release();  // the host's, not ours
    EXPECT_EQ(spxhost::ComRefsOutstanding(), refs - 1);
    browser->AddRef();

    IDispatch* dispatch = nullptr;
    ASSERT_EQ(browser->get_Document(&dispatch), S_OK);
    IHTMLDocument2* document = nullptr;
    ASSERT_EQ(dispatch->QueryInterface(IID_PPV_ARGS(&document)), S_OK);
    dispatch->Release();
    BSTR title = nullptr;
    ASSERT_EQ(document->get_title(&title), S_OK);
    document->Release();
    SysFreeString(title);
    SysFreeString(title);
    EXPECT_EQ(spxhost::BstrsOutstanding(), bstrs - 1);
    EXPECT_EQ(spxhost::ComRefsOutstanding(), refs);
}

// Every BSTR the page hands out, short or long, many held at once, is a BSTR to its reader and
// counted till it goes back once, through SysFreeString, VariantClear or SysReAllocString; a
// second free is counted and goes nowhere.
TEST_F(PageTest, EveryBstrOfThePageIsCountedTillItIsFreedOnce) {
    const std::wstring longName(5000, L'n');
    auto page = Make(
        (R"({"elements":[{"tag":"INPUT","name":")" + std::string(5000, 'n') + R"(","value":"v"}]})")
            .c_str());
    ComPtr<IHTMLElement> element = At(*page, 0);
    ComPtr<IHTMLInputElement> input = FirstInput(*page);
    ASSERT_NE(element, nullptr);
    ASSERT_NE(input, nullptr);
    const int bstrs = spxhost::BstrsOutstanding();

    std::vector<BSTR> held(300000);
    for (BSTR& tag : held) ASSERT_EQ(element->get_tagName(&tag), S_OK);
    BSTR name = nullptr;
    ASSERT_EQ(input->get_name(&name), S_OK);
    EXPECT_EQ(spxhost::BstrsOutstanding(), bstrs + 300001);
    for (BSTR tag : {held.front(), held.back()}) {
        EXPECT_EQ(std::wstring(tag, SysStringLen(tag)), L"INPUT");
        EXPECT_EQ(SysStringByteLen(tag), 10u);
        EXPECT_EQ(tag[5], L'\0');
    }
    EXPECT_EQ(std::wstring(name, SysStringLen(name)), longName);
    for (BSTR tag : held) SysFreeString(tag);
    SysFreeString(name);
    EXPECT_EQ(spxhost::BstrsOutstanding(), bstrs);

    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BSTR;
    ASSERT_EQ(element->get_tagName(&V_BSTR(&v)), S_OK);
    VARIANT again = v;
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(V_VT(&v), VT_EMPTY);
    EXPECT_EQ(spxhost::BstrsOutstanding(), bstrs);
    EXPECT_EQ(VariantClear(&again), S_OK);
    EXPECT_EQ(spxhost::BstrsOutstanding(), bstrs - 1) << "a second clear of the same BSTR";

    BSTR grown = nullptr;
    ASSERT_EQ(element->get_tagName(&grown), S_OK);
    ASSERT_TRUE(SysReAllocString(&grown, grown + 2));
    EXPECT_EQ(std::wstring(grown, SysStringLen(grown)), L"PUT");
    EXPECT_EQ(spxhost::BstrsOutstanding(), bstrs);
    SysFreeString(grown);
    EXPECT_EQ(spxhost::BstrsOutstanding(), bstrs - 1);
}

TEST_F(PageTest, SilentStopsOfTheHostAndTheBrowser) {
    auto failing = Make(R"({"query9":5,"query18":7,"browser":false})");
    int32_t view = -1;
    EXPECT_EQ(failing->Query9(&view), 5);
    EXPECT_EQ(view, -1);
    void* browser = reinterpret_cast<void*>(1);
    EXPECT_EQ(failing->Query18(view, &browser), 7);
    EXPECT_EQ(browser, reinterpret_cast<void*>(1));

    auto nullBrowser = Make(R"({"browser":false})");
    EXPECT_EQ(nullBrowser->Query18(1, &browser), 0);
    EXPECT_EQ(browser, nullptr);

    spxhost::PageCalls().clear();
    const int refs = spxhost::ComRefsOutstanding();
    for (const char* kind : {"none", "fail", "fail-with-pointer", "other"}) {
        auto page = Make((std::string(R"({"document":")") + kind + "\"}").c_str());
        IWebBrowser2* b = Browser(*page);
        IDispatch* document = nullptr;
        HRESULT hr = b->get_Document(&document);
        EXPECT_EQ(SUCCEEDED(hr), kind[0] == 'n' || kind[0] == 'o') << kind;
        EXPECT_EQ(document != nullptr, kind[0] == 'o' || kind[4] == '-') << kind;
        if (document) {
            IHTMLDocument2* html = nullptr;
            EXPECT_EQ(document->QueryInterface(IID_PPV_ARGS(&html)) == S_OK, kind[0] == 'f')
                << kind;
            if (html) html->Release();
            document->Release();
        }
    }
    EXPECT_EQ(spxhost::ComRefsOutstanding(), refs);
    EXPECT_THAT(
        spxhost::PageCalls(),
        ElementsAre("host.Query9", "host.Query18(1)", "browser.get_Document", "host.Query9",
                    "host.Query18(1)", "browser.get_Document", "host.Query9", "host.Query18(1)",
                    "browser.get_Document", "document.QueryInterface(IHTMLDocument2)",
                    "host.Query9", "host.Query18(1)", "browser.get_Document",
                    "document.QueryInterface(IHTMLDocument2)"));
}

// Each kind's reads through the view the plugin asks for, as the plugin reaches them by ordinal.
class FormElementsTest : public PageTest {
protected:
    // One text getter's text, its BSTR freed.
    template <class View>
    static std::wstring Read(const ComPtr<View>& view,
                             HRESULT (STDMETHODCALLTYPE View::*getter)(BSTR*)) {
        BSTR text = nullptr;
        EXPECT_EQ((view.Get()->*getter)(&text), S_OK);
        std::wstring read(text ? text : L"");
        SysFreeString(text);
        return read;
    }
    template <class View>
    static std::wstring Value(const ComPtr<View>& view) {
        return Read(view, &View::get_value);
    }
    template <class View>
    static std::wstring Type(const ComPtr<View>& view) {
        return Read(view, &View::get_type);
    }
    template <class View>
    static void Put(const ComPtr<View>& view, const wchar_t* value) {
        BSTR text = SysAllocString(value);
        EXPECT_EQ(view->put_value(text), S_OK);
        SysFreeString(text);
    }
};

// A list's options follow it in the all-collection. An option without a value has its text as
// value; a list of one choice has one option chosen (the last of several, the first of none); a
// list of several keeps what was given. Saved, each list holds its options again.
TEST_F(FormElementsTest, ListsAndTextAreasAreDescribedWithTheirOptionsAndDefaults) {
    auto page = Make(R"({"elements":[
        {"tag":"textarea","name":"note","value":"a\nb"},
        {"tag":"SELECT","name":"none","options":[{"text":"One"},{"value":"2","text":"Two"}]},
        {"tag":"SELECT","name":"two","options":[{"text":"x","selected":true},
            {"tag":"OPTGROUP"},{"text":"y","selected":true}]},
        {"tag":"SELECT","name":"many","multiple":true,"options":[{"text":"p"},{"text":"q"}]},
        {"tag":"SELECT","name":"empty","selectView":false},
        {"tag":"INPUT","name":"after"}]})");
    const auto expected = ordered_json::parse(R"([
        {"tag":"textarea","name":"note","value":"a\nb"},
        {"tag":"SELECT","name":"none","multiple":false,"options":[
            {"value":"One","text":"One","selected":true},
            {"value":"2","text":"Two","selected":false}]},
        {"tag":"SELECT","name":"two","multiple":false,"options":[
            {"value":"x","text":"x","selected":false},{"tag":"OPTGROUP"},
            {"value":"y","text":"y","selected":true}]},
        {"tag":"SELECT","name":"many","multiple":true,"options":[
            {"value":"p","text":"p","selected":false},{"value":"q","text":"q","selected":false}]},
        {"tag":"SELECT","name":"empty","multiple":false,"options":[],"selectView":false},
        {"tag":"INPUT","name":"after","type":"","value":"","checked":false}])");
    EXPECT_EQ(spxhost::DescribePage(*page)["elements"], expected);

    {
        const ew::test::TemporaryFolder folder("ew-page-lists-test");
        const std::string file = folder.File("page.json");
        page->Save(file);
        EXPECT_EQ(spxhost::DescribePage(*spxhost::LoadPage(file, nullptr))["elements"], expected);
    }

    // The collection: a text area, three lists with their 2 + 3 + 2 options and parts, a list
    // without options, an input.
    const int refs = spxhost::ComRefsOutstanding();
    const int bstrs = spxhost::BstrsOutstanding();
    {
        ComPtr<IDispatch> dispatch;
        ComPtr<IHTMLDocument2> document;
        ComPtr<IHTMLElementCollection> all;
        ASSERT_EQ(Browser(*page)->get_Document(&dispatch), S_OK);
        ASSERT_EQ(dispatch.As(&document), S_OK);
        ASSERT_EQ(document->get_all(&all), S_OK);
        LONG length = 0;
        ASSERT_EQ(all->get_length(&length), S_OK);
        EXPECT_EQ(length, 13);
    }
    const struct {
        int32_t ordinal;
        const wchar_t* tag;
    } tags[] = {
        {0, L"textarea"}, {2, L"OPTION"}, {6, L"OPTGROUP"}, {11, L"SELECT"}, {12, L"INPUT"}};
    for (const auto& t : tags) {
        ComPtr<IHTMLElement> element = At(*page, t.ordinal);
        ASSERT_NE(element, nullptr) << t.ordinal;
        BSTR tag = nullptr;
        ASSERT_EQ(element->get_tagName(&tag), S_OK);
        EXPECT_EQ(std::wstring(tag), t.tag);
        SysFreeString(tag);
    }
    EXPECT_EQ(spxhost::ComRefsOutstanding(), refs);
    EXPECT_EQ(spxhost::BstrsOutstanding(), bstrs);
}

// Each element answers the view of its kind only: a text area no input view, a list no text
// area's, an option none. A list's value is its first chosen option's; writing one chooses the
// first option of that value and no other, or none where no option has it.
TEST_F(FormElementsTest, EachKindAnswersItsOwnViewAndAListChoosesByValue) {
    auto page = Make(R"({"elements":[
        {"tag":"TEXTAREA","name":"note","value":"hi"},
        {"tag":"SELECT","name":"city","options":[{"value":"tpe","text":"Taipei"},
            {"value":"khh","text":"Kaohsiung"},{"value":"khh","text":"again"}]},
        {"tag":"SELECT","name":"tags","multiple":true,"options":[{"value":"a"},
            {"value":"b","selected":true},{"value":"c","selected":true}]}]})");
    const int refs = spxhost::ComRefsOutstanding();
    const int bstrs = spxhost::BstrsOutstanding();
    {
        ComPtr<IHTMLElement> note = At(*page, 0);
        ComPtr<IHTMLInputElement> asInput;
        ComPtr<IHTMLSelectElement> asSelect;
        ComPtr<IHTMLTextAreaElement> textArea;
        EXPECT_EQ(note.As(&asInput), E_NOINTERFACE);
        EXPECT_EQ(note.As(&asSelect), E_NOINTERFACE);
        ASSERT_EQ(note.As(&textArea), S_OK);
        EXPECT_EQ(Type(textArea), L"textarea");
        EXPECT_EQ(Value(textArea), L"hi");
        Put(textArea, L"line\r\nline");
        EXPECT_EQ(Value(textArea), L"line\r\nline");
        EXPECT_EQ(lines.back(), ordered_json::parse(R"({"call":"put_value","ordinal":0,
            "text":"line\r\nline","hex":"6c0069006e0065000d000a006c0069006e006500"})"));

        ComPtr<IHTMLTextAreaElement> optionView;
        ComPtr<IHTMLInputElement> optionInput;
        EXPECT_EQ(At(*page, 2).As(&optionView), E_NOINTERFACE);
        EXPECT_EQ(At(*page, 2).As(&optionInput), E_NOINTERFACE);

        ComPtr<IHTMLSelectElement> city;
        ASSERT_EQ(At(*page, 1).As(&city), S_OK);
        EXPECT_EQ(At(*page, 1).As(&asInput), E_NOINTERFACE);
        EXPECT_EQ(Type(city), L"select-one");
        EXPECT_EQ(Value(city), L"tpe");
        Put(city, L"khh");
        EXPECT_EQ(Value(city), L"khh");
        EXPECT_EQ(lines.back()["ordinal"], 1);
        EXPECT_EQ(lines.back()["text"], "khh");
        Put(city, L"nowhere");
        EXPECT_EQ(Value(city), L"");

        ComPtr<IHTMLSelectElement> tags;
        ASSERT_EQ(At(*page, 5).As(&tags), S_OK);
        EXPECT_EQ(Type(tags), L"select-multiple");
        EXPECT_EQ(Value(tags), L"b");
        Put(tags, L"a");
        EXPECT_EQ(Value(tags), L"a");
    }
    const ordered_json described = spxhost::DescribePage(*page)["elements"];
    EXPECT_EQ(described[1]["options"], ordered_json::parse(R"([
        {"value":"tpe","text":"Taipei","selected":false},
        {"value":"khh","text":"Kaohsiung","selected":false},
        {"value":"khh","text":"again","selected":false}])"));
    EXPECT_EQ(described[2]["options"], ordered_json::parse(R"([
        {"value":"a","text":"","selected":true},{"value":"b","text":"","selected":false},
        {"value":"c","text":"","selected":false}])"));
    EXPECT_EQ(spxhost::ComRefsOutstanding(), refs);
    EXPECT_EQ(spxhost::BstrsOutstanding(), bstrs);
}

// Texts that UTF-8 cannot carry (a lone surrogate) are given and saved as their code units;
// a long text is given as a repeat and shown in the transcript by its length and its start.
TEST_F(PageTest, TextsAsCodeUnitsAndLongTextsInTheTranscript) {
    auto page = Make(R"({"elements":[{"tag":"INPUT","name":{"units":[55296,65]},
        "value":{"units":[120,121],"repeat":3}}]})");
    const ordered_json described = spxhost::DescribePage(*page)["elements"][0];
    EXPECT_EQ(described["name"], ordered_json::parse(R"({"units":[55296,65]})"));
    EXPECT_EQ(described["value"], "xyxyxy");

    ComPtr<IHTMLInputElement> input = FirstInput(*page);
    ASSERT_NE(input, nullptr);
    BSTR text = nullptr;
    ASSERT_EQ(input->get_name(&text), S_OK);
    EXPECT_EQ(std::wstring(text, SysStringLen(text)), (std::wstring{L'\xD800', L'A'}));
    SysFreeString(text);

    std::string hexStart = "00dc";
    for (int i = 1; i < 1024; ++i) hexStart += "6200";
    for (const size_t length : {size_t{1024}, size_t{1025}, size_t{100000}}) {
        std::wstring value(length, L'b');
        value[0] = L'\xDC00';
        BSTR written = SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
        ASSERT_EQ(input->put_value(written), S_OK);
        SysFreeString(written);
        const ordered_json& line = lines.back();
        EXPECT_EQ(line["hex"], hexStart) << length;
        EXPECT_EQ(line.value("length", size_t{0}), length > 1024 ? length : 0) << length;
        EXPECT_EQ(spxhost::DescribePage(*page)["elements"][0]["value"]["units"].size(), length);
    }
}

// A copy that cannot be made (here a BSTR whose length asks for 1.5 GB) is the method's
// E_OUTOFMEMORY and an unexpected line, never an exception through the caller.
TEST_F(PageTest, AnExceptionNeverLeavesAMethod) {
    auto page = Make(R"({"elements":[{"tag":"INPUT","name":"n","value":"v"}]})");
    ComPtr<IHTMLInputElement> input = FirstInput(*page);
    ASSERT_NE(input, nullptr);

    // The length prefix of a BSTR, and enough units behind it for the transcript's start.
    std::vector<uint32_t> fake(1 + 1024, 0x00410041);
    fake[0] = 0x60000000;
    EXPECT_EQ(input->put_value(reinterpret_cast<BSTR>(&fake[1])), E_OUTOFMEMORY);
    EXPECT_EQ(lines.back(), ordered_json::parse(R"({"call":"unexpected",
        "method":"IHTMLInputElement::put_value","thrown":"out of memory"})"));
    EXPECT_EQ(spxhost::DescribePage(*page)["elements"][0]["value"], "v");
}

}  // namespace
