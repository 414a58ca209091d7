// libFuzzer target for a page's way through the store: a page built from the fuzzer's bytes is
// captured, saved, loaded into a fresh store and restored into the same page. No crash; the file
// holds the store whenever the user was told it was stored and is untouched otherwise; the store
// loaded equals the store saved, and the load holds no more memory than the decoder's bound;
// restore writes back what capture read into every element but a checkbox, a radio button or a
// list of several choices.
//
// The bytes are a page description, one line each: options, URL, title, then one form element
// per line as name, type ("textarea", "select-one", ... for the elements that are no input),
// value and checked separated by tabs. After a tab, the URL and the title, and after the checked
// flag the name, type and value, may have exact texts too (as a page whose texts the code page
// cannot carry gives them beside their ANSI forms): those come back in the store loaded and in
// the values restored. The options are letters: 'k' the store already holds a record of this
// page, 'n' the user answers No when asked to replace it, 's' sealing a password fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "FakePage.h"
#include "Fakes.h"
#include "CountedHeap.h"
#include "RecordBuilders.h"
#include "SameRecords.h"
#include "commands/Commands.h"
#include "commands/Texts.h"
#include "forms/Page.h"
#include "spx/Codes.h"
#include "store/DataFile.h"
#include "store/StoreFile.h"

namespace {

using ew::store::FieldRecord;
using ew::store::PageRecord;

const char kDir[] = "D:\\data\\";
const std::string kDataFile = std::string(kDir) + ew::store::kDataFileName;
constexpr size_t kMaxInputs = 64;

struct Scenario {
    bool known = false;
    bool answerNo = false;
    bool sealFails = false;
    ew::test::MemoryPage page;
};

std::vector<std::string_view> Split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

Scenario Parse(std::string_view bytes) {
    Scenario scenario;
    const std::vector<std::string_view> lines = Split(bytes, '\n');
    const std::string_view options = lines[0];
    scenario.known = options.find('k') != std::string_view::npos;
    scenario.answerNo = options.find('n') != std::string_view::npos;
    scenario.sealFails = options.find('s') != std::string_view::npos;
    // A text and, after a tab, its exact form.
    auto both = [](std::string_view line, std::string& ansi, std::string& exact) {
        const std::vector<std::string_view> forms = Split(line, '\t');
        ansi = forms[0];
        if (forms.size() > 1) exact = forms[1];
    };
    if (lines.size() > 1) both(lines[1], scenario.page.url, scenario.page.exactUrl);
    if (lines.size() > 2) both(lines[2], scenario.page.title, scenario.page.exactTitle);
    for (size_t i = 3; i < lines.size() && scenario.page.elements.size() < kMaxInputs; ++i) {
        const std::vector<std::string_view> columns = Split(lines[i], '\t');
        ew::test::FakeElement input;
        // Ordinals in the all-collection grow, with the document's other elements in between.
        input.ordinal = static_cast<int32_t>(2 * i - 3);
        input.name = columns[0];
        if (columns.size() > 1) input.type = columns[1];
        if (columns.size() > 2) input.value = columns[2];
        if (columns.size() > 3 && !columns[3].empty() && columns[3] != "0") input.checked = -1;
        if (columns.size() > 4) input.exactName = columns[4];
        if (columns.size() > 5) input.exactType = columns[5];
        if (columns.size() > 6) input.exactValue = columns[6];
        scenario.page.elements.push_back(std::move(input));
    }
    return scenario;
}

std::string AsciiUpper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// The store the user has before the capture: a page of another site and, when asked for, an
// older record of this page under its URL in capitals.
std::vector<PageRecord> StoreBefore(const Scenario& scenario) {
    PageRecord other;
    other.url = "https://other.test/";
    other.title = "Other";
    other.fields.push_back(ew::test::Field("3_q", "text", "query", 0, false));
    // Another user's password, which cannot be unsealed here: it must come back as it was.
    other.fields.push_back(ew::test::Field("4_pw", "password",
                                           "\x01"
                                           "DPAPI\x01"
                                           "b3RoZXI=",
                                           0, true));
    std::vector<PageRecord> pages{other};
    if (scenario.known) {
        PageRecord old;
        old.url = AsciiUpper(scenario.page.url);
        old.title = "old";
        old.fields.push_back(ew::test::Field("1_pin", "password", "1234", 0, false));
        pages.push_back(old);
    }
    return pages;
}

PageRecord WhatCaptureReads(const ew::test::MemoryPage& page) {
    PageRecord record;
    record.url = page.url;
    record.title = page.title;
    auto exact = std::make_shared<ew::store::ExactTexts>();
    exact->url = page.exactUrl;
    exact->title = page.exactTitle;
    for (const ew::test::FakeElement& input : page.elements) {
        if (!input.exactName.empty() || !input.exactType.empty() || !input.exactValue.empty()) {
            exact->fields.push_back(
                {static_cast<uint32_t>(record.fields.size()),
                 input.exactName.empty() ? "" : ew::forms::FieldKey(input.ordinal, input.exactName),
                 input.exactType, input.exactValue, false});
        }
        record.fields.push_back(ew::test::Field(ew::forms::FieldKey(input.ordinal, input.name),
                                                input.type, input.value, input.checked, false));
    }
    if (!exact->Empty()) record.exact = exact;
    return record;
}

// Whether the stores hold the same pages, exact texts and all, by what their passwords hold.
bool SameStores(const std::vector<PageRecord>& a, const std::vector<PageRecord>& b,
                ew::store::PasswordSeal& seal) {
    return ew::test::SameRecords(ew::test::Unsealed(a, seal), ew::test::Unsealed(b, seal));
}

bool HasPasswordToSeal(const std::vector<PageRecord>& pages) {
    for (const PageRecord& page : pages) {
        for (const FieldRecord& field : page.fields) {
            if (ew::store::IsPasswordType(field.type) && !field.value.empty() && !field.sealed)
                return true;
        }
        // A password's exact value is sealed as its ANSI one is.
        if (!page.exact) continue;
        for (const ew::store::ExactField& exact : page.exact->fields) {
            if (ew::store::IsPasswordType(page.fields[exact.field].type) && !exact.value.empty() &&
                !exact.valueSealed)
                return true;
        }
    }
    return false;
}

size_t RecordsFor(const ew::store::PageStore& store, std::string_view url) {
    size_t count = 0;
    for (const PageRecord& page : store.Pages()) {
        if (ew::store::EqualsIgnoringAsciiCase(page.url, url)) ++count;
    }
    return count;
}

void Check(bool holds) {
    if (!holds) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace store = ew::store;
    Scenario scenario = Parse(std::string_view(reinterpret_cast<const char*>(data), size));

    ew::test::FakeHost host{kDir};
    ew::test::MemoryFiles files;
    ew::test::ReversibleSeal protection;
    store::PageStore pages;
    store::StoreContext ctx{pages, host, files, protection, store::StoreContext::Load::Loaded};
    for (const PageRecord& page : StoreBefore(scenario)) pages.AppendPage(page);
    const std::vector<PageRecord> before = pages.Pages();
    const std::string fileBefore = store::EncodeStore(before, &protection).value();
    files.files[kDataFile] = fileBefore;

    const PageRecord read = WhatCaptureReads(scenario.page);
    const bool asked = !read.url.empty() && !read.fields.empty() &&
                       pages.FindPageByUrl(read.url, read.ExactUrl());
    const bool takes = !read.url.empty() && !read.fields.empty() && !(asked && scenario.answerNo);
    protection.failSeal = scenario.sealFails;
    host.answers.push_back(scenario.answerNo ? ew::spx::kIdNo : ew::spx::kIdYes);
    ew::commands::Environment env{ctx, scenario.page};
    ew::commands::Capture(env);
    protection.failSeal = false;

    const std::string& fileAfter = files.files.at(kDataFile);
    Check(host.messages.size() == (asked ? 1u : 0u) + (takes ? 1u : 0u));
    if (!takes) {
        Check(ew::test::SameRecords(pages.Pages(), before) && fileAfter == fileBefore);
        return 0;
    }
    Check(SameStores({pages.Pages().back()}, {read}, protection));
    Check(pages.Pages().size() == before.size() + (asked ? 0 : 1));
    const bool saved = host.messages.back().text == ew::commands::texts::kCaptureStored;
    if (!saved) {
        Check(host.messages.back().text == ew::commands::texts::kSaveFailed);
        Check(scenario.sealFails && HasPasswordToSeal(pages.Pages()));
        Check(fileAfter == fileBefore);
    } else {
        Check(!scenario.sealFails || !HasPasswordToSeal(pages.Pages()));
    }
    Check(!files.Has(kDataFile + ".tmp") && !files.Has(kDataFile + ".bak"));

    // A fresh process: the store loaded from the file is the one that was saved.
    store::PageStore loaded;
    store::StoreContext fresh{loaded, host, files, protection};
    ew::test::StartHeapPeak();
    store::LoadStore(fresh);
    ew::test::CheckHeapPeak("the load", files.files.at(kDataFile).size());
    Check(fresh.Loaded());
    Check(SameStores(loaded.Pages(), saved ? pages.Pages() : before, protection));
    if (!saved || RecordsFor(loaded, read.url) != 1) return 0;

    // Restore into the page with every value changed since.
    ew::test::MemoryPage later = scenario.page;
    for (ew::test::FakeElement& input : later.elements) {
        input.value = "\x7f changed since";
        input.exactValue.clear();
    }
    host.messages.clear();
    ew::commands::Environment restoreEnv{fresh, later};
    ew::commands::Restore(restoreEnv);
    Check(host.messages.empty());
    for (size_t i = 0; i < later.elements.size(); ++i) {
        const ew::test::FakeElement& input = later.elements[i];
        if (input.type == "checkbox" || input.type == "radio" ||
            input.type == "select-multiple") {
            Check(input.writes.empty());
        } else {
            Check(!input.writes.empty() && input.value == scenario.page.elements[i].value &&
                  input.exactValue == scenario.page.elements[i].exactValue);
        }
    }
    return 0;
}
