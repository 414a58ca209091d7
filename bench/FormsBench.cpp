// Restore and capture on an in-memory document, each against a bare walk over the same document
// through the same interface (the tests' page, FakePage.h, with nothing written down).
#include <map>
#include <memory>

#include "Bench.h"
#include "FakePage.h"
#include "commands/Commands.h"
#include "forms/Page.h"
#include "store/StoreFile.h"

namespace ew::bench {

namespace {

using test::FakeElement;
using test::FakePage;

// The page as the benchmarks walk it: no log, no record of the writes.
std::unique_ptr<FakePage> BarePage() {
    auto page = std::make_unique<FakePage>();
    page->logCalls = false;
    page->keepWrites = false;
    page->url = "https://www.example.com/account/profile.html";
    page->title = "Profile";
    return page;
}

// A form of `count` inputs among other elements, of the kinds forms have.
std::unique_ptr<FakePage> MakePage(int count) {
    std::unique_ptr<FakePage> page = BarePage();
    static const char* const kTypes[] = {"checkbox", "hidden", "email", "text", "text",
                                         "text",     "text",   "radio", "text", "text"};
    page->elements.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char* type = kTypes[i % 10];
        const bool toggle = i % 10 == 0 || i % 10 == 7;
        page->elements.push_back({2 * i + 5, "field" + std::to_string(i), type,
                                  toggle ? "on" : "value " + std::to_string(i),
                                  toggle && i % 20 == 0 ? -1 : 0});
    }
    page->countBound = page->elements.size();
    return page;
}

// A page of no inputs of its own and `frames` frames of `count` inputs each, each frame at an
// address of its own.
std::unique_ptr<FakePage> MakeFramedPage(int frames, int count) {
    std::unique_ptr<FakePage> page = BarePage();
    for (int f = 0; f < frames; ++f) {
        std::shared_ptr<FakePage> frame = MakePage(count);
        frame->url = "https://www.example.com/account/frame" + std::to_string(f);
        page->frames.push_back({std::move(frame)});
    }
    return page;
}

// What a capture of the page stores: one field for each input.
store::PageRecord RecordOf(FakePage& page) {
    store::PageRecord record;
    record.url = page.url;
    record.title = page.title;
    for (const FakeElement& input : page.elements) {
        record.fields.emplace_back(forms::FieldKey(input.ordinal, input.name), input.type,
                                   "stored " + input.value, input.checked);
    }
    return record;
}

struct RestoreFixture {
    std::unique_ptr<FakePage> page;
    store::PageStore store;
    // For the bare walk: for each input, the values restore puts into it.
    std::vector<std::vector<std::string>> puts;
};

RestoreFixture& RestoreFor(int count) {
    static std::map<int, std::unique_ptr<RestoreFixture>> fixtures;
    std::unique_ptr<RestoreFixture>& f = fixtures[count];
    if (!f) {
        f = std::make_unique<RestoreFixture>();
        f->page = MakePage(count);
        f->store.AppendPage(RecordOf(*f->page));
        for (const store::FieldRecord& field : f->store.Page(0).fields) {
            const bool toggle = field.type == "checkbox" || field.type == "radio";
            f->puts.push_back(toggle ? std::vector<std::string>{}
                                     : std::vector<std::string>{field.value.Copy()});
        }
    }
    return *f;
}

void AddRestore(int count) {
    const std::string name = "restore/" + std::to_string(count);
    Add(name, Clock::Cpu, [count](benchmark::State& state) {
        RestoreFixture& f = RestoreFor(count);
        BenchHost host("/nowhere/");
        NullFiles files;
        CostlySeal seal(SealMicroseconds());
        // The fixture has filled the store in memory, so the context starts out as Loaded;
        // NullFiles has no file to load from.
        store::StoreContext ctx{f.store, host, files, seal, store::StoreContext::Load::Loaded};
        commands::Environment env{ctx, *f.page};
        for (auto _ : state) commands::Restore(env);
    });
    Add(name + "/bare walk", Clock::Cpu, [count](benchmark::State& state) {
        RestoreFixture& f = RestoreFor(count);
        for (auto _ : state) {
            std::unique_ptr<forms::Document> document = f.page->ActiveDocument();
            // Starts again at 0 in each pass, since puts[i] belongs to the i-th input visited.
            size_t i = 0;
            forms::TextSink name;
            forms::TextSink type;
            document->WalkFormElements([&f, &i, &name, &type](int32_t, forms::FormElement& input) {
                name.Clear();
                input.Name(name);
                type.Clear();
                input.Type(type);
                benchmark::DoNotOptimize(name.Ansi().data());
                benchmark::DoNotOptimize(type.Ansi().data());
                for (const std::string& value : f.puts[i]) input.PutValue(value, {});
                ++i;
            });
        }
    });
}

void AddCapture(int count) {
    const std::string name = "capture/" + std::to_string(count);
    // The capture's work on the document: every input read into a record. Its save is the
    // SaveStore cases' (a capture saves the whole store, whatever the page).
    Add(name, Clock::Cpu, [count](benchmark::State& state) {
        std::unique_ptr<FakePage> page = MakePage(count);
        for (auto _ : state) {
            std::unique_ptr<forms::Document> document = page->ActiveDocument();
            std::optional<store::PageRecord> record = forms::ReadPage(*document);
            benchmark::DoNotOptimize(record->fields.data());
        }
    });
    Add(name + "/bare walk", Clock::Cpu, [count](benchmark::State& state) {
        std::unique_ptr<FakePage> page = MakePage(count);
        for (auto _ : state) {
            std::unique_ptr<forms::Document> document = page->ActiveDocument();
            // Each text read into a buffer reused from element to element: the least a reader
            // of the page's texts can do.
            forms::TextSink name;
            forms::TextSink value;
            forms::TextSink type;
            document->WalkFormElements([&name, &value, &type](int32_t, forms::FormElement& input) {
                name.Clear();
                input.Name(name);
                value.Clear();
                input.Value(value);
                type.Clear();
                input.Type(type);
                int32_t checked = input.Checked();
                benchmark::DoNotOptimize(name.Ansi().data());
                benchmark::DoNotOptimize(value.Ansi().data());
                benchmark::DoNotOptimize(type.Ansi().data());
                benchmark::DoNotOptimize(checked);
            });
        }
    });
}

// A page of 100 frames of 1,000 inputs each, captured and restored, each against the bare walk
// of as many inputs in one document ("restore/100000/bare walk", "capture/100000/bare walk").
void AddFrames() {
    Add("capture/frames", Clock::Cpu, [](benchmark::State& state) {
        std::unique_ptr<FakePage> page = MakeFramedPage(100, 1000);
        for (auto _ : state) {
            std::unique_ptr<forms::Document> document = page->ActiveDocument();
            std::optional<store::PageRecord> record = forms::ReadPage(*document);
            forms::ReadFrames(*document, *record);
            benchmark::DoNotOptimize(record->frames.get());
        }
    });
    Add("restore/frames", Clock::Cpu, [](benchmark::State& state) {
        std::unique_ptr<FakePage> page = MakeFramedPage(100, 1000);
        store::PageStore store;
        {
            std::unique_ptr<forms::Document> document = page->ActiveDocument();
            std::optional<store::PageRecord> record = forms::ReadPage(*document);
            forms::ReadFrames(*document, *record);
            store.AppendPage(std::move(*record));
        }
        BenchHost host("/nowhere/");
        NullFiles files;
        CostlySeal seal(SealMicroseconds());
        store::StoreContext ctx{store, host, files, seal, store::StoreContext::Load::Loaded};
        commands::Environment env{ctx, *page};
        for (auto _ : state) commands::Restore(env);
    });
}

std::string Count(int n) {
    std::string digits = std::to_string(n);
    // Works from the right, so a comma put in never shifts a place still to come: 100000 has 6
    // digits, gets one at 3 and stops at 0, giving "100,000"; 100 starts at 0 and stays as it is.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
    return digits;
}

}  // namespace

void AddFormsCases() {
    const int sizes[] = {100, 1000, 2000, 10000, 100000};
    for (int n : sizes) {
        AddRestore(n);
        Row("restore, " + Count(n) + " inputs", "restore/" + std::to_string(n), "bare walk",
            "restore/" + std::to_string(n) + "/bare walk", 2);
    }
    Row("restore, 100,000 inputs against 1,000", "restore/100000", "restore, 1,000 inputs",
        "restore/1000", 120);
    for (int n : sizes) {
        AddCapture(n);
        Row("capture, " + Count(n) + " inputs", "capture/" + std::to_string(n), "bare walk",
            "capture/" + std::to_string(n) + "/bare walk", 2);
    }
    AddFrames();
    Row("capture, 100 frames of 1,000 inputs", "capture/frames", "bare walk of 100,000",
        "capture/100000/bare walk", 2);
    Row("restore, 100 frames of 1,000 inputs", "restore/frames", "bare walk of 100,000",
        "restore/100000/bare walk", 2);
    // Capture grows linearly with the page: past 100,000 inputs, each input costs at most 1.3
    // times what it costs at 100,000.
    for (int n : {200000, 400000}) {
        AddCapture(n);
        Row("capture, " + Count(n) + " inputs against 100,000", "capture/" + std::to_string(n),
            "capture, 100,000 inputs", "capture/100000", 1.3 * n / 100000);
    }
}

}  // namespace ew::bench
