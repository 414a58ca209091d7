// Restore and capture on an in-memory document, each against a bare walk over the same document.
#include <map>
#include <memory>

#include "Bench.h"
#include "commands/Commands.h"
#include "forms/Page.h"
#include "store/StoreFile.h"

namespace ew::bench {

namespace {

struct Input {
    int32_t ordinal;
    std::string name, type, value;
    int32_t checked;
};

// A page held in memory. Like the engine's getters, each read writes its text where the reader
// asks.
class MemoryPage : public forms::DocumentSource {
public:
    std::string url = "https://www.example.com/account/profile.html";
    std::vector<Input> inputs;

    std::unique_ptr<forms::Document> ActiveDocument() override {
        return std::make_unique<Doc>(*this);
    }

private:
    class Element : public forms::FormElement {
    public:
        explicit Element(Input& input) : input_(input) {}
        void Name(forms::TextSink& out) override { out.Put(input_.name); }
        void Value(forms::TextSink& out) override { out.Put(input_.value); }
        void Type(forms::TextSink& out) override { out.Put(input_.type); }
        int32_t Checked() override { return input_.checked; }
        void PutValue(std::string_view value, std::string_view) override { input_.value = value; }

    private:
        Input& input_;
    };
    class Doc : public forms::Document {
    public:
        explicit Doc(MemoryPage& page) : page_(page) {}
        forms::PageText Url() override { return {page_.url, {}}; }
        forms::PageText Title() override { return {"Profile", {}}; }
        size_t FormElementCountBound() override { return page_.inputs.size(); }
        bool WalkFormElements(const Step& step) override {
            for (Input& input : page_.inputs) {
                Element element(input);
                step(input.ordinal, element);
            }
            return true;
        }

    private:
        MemoryPage& page_;
    };
};

// A form of `count` inputs among other elements, of the kinds forms have.
std::unique_ptr<MemoryPage> MakePage(int count) {
    auto page = std::make_unique<MemoryPage>();
    static const char* const kTypes[] = {"checkbox", "hidden", "email", "text", "text",
                                         "text",     "text",   "radio", "text", "text"};
    page->inputs.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char* type = kTypes[i % 10];
        const bool toggle = i % 10 == 0 || i % 10 == 7;
        page->inputs.push_back({2 * i + 5, "field" + std::to_string(i), type,
                                toggle ? "on" : "value " + std::to_string(i),
                                toggle && i % 20 == 0 ? -1 : 0});
    }
    return page;
}

// What a capture of the page stores: one field for each input.
store::PageRecord RecordOf(MemoryPage& page) {
    store::PageRecord record;
    record.url = page.url;
    record.title = "Profile";
    for (const Input& input : page.inputs) {
        record.fields.emplace_back(forms::FieldKey(input.ordinal, input.name), input.type,
                                   "stored " + input.value, input.checked);
    }
    return record;
}

struct RestoreFixture {
    std::unique_ptr<MemoryPage> page;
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
        for (const store::FieldRecord& field : f->store.Pages()[0].fields) {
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
        store::StoreContext ctx{f.store, host, files, seal, store::StoreContext::Load::Loaded};
        commands::Environment env{ctx, *f.page};
        for (auto _ : state) commands::Restore(env);
    });
    Add(name + "/bare walk", Clock::Cpu, [count](benchmark::State& state) {
        RestoreFixture& f = RestoreFor(count);
        for (auto _ : state) {
            std::unique_ptr<forms::Document> document = f.page->ActiveDocument();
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
        std::unique_ptr<MemoryPage> page = MakePage(count);
        for (auto _ : state) {
            std::unique_ptr<forms::Document> document = page->ActiveDocument();
            std::optional<store::PageRecord> record = forms::ReadPage(*document);
            benchmark::DoNotOptimize(record->fields.data());
        }
    });
    Add(name + "/bare walk", Clock::Cpu, [count](benchmark::State& state) {
        std::unique_ptr<MemoryPage> page = MakePage(count);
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

std::string Count(int n) {
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(at, ",");
    return digits;
}

}  // namespace

void AddFormsCases() {
    const int sizes[] = {100, 1000, 10000, 100000};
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
}

}  // namespace ew::bench
