// An in-memory page for the document interface: it lists its inputs as given and writes down
// every call it receives, so that tests see the order of the reads and writes.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "forms/Document.h"

namespace ew::test {

struct FakeInput {
    int32_t ordinal;
    std::string name;
    std::string type;
    std::string value;
    int32_t checked = 0;
    std::vector<std::string> writes = {};  // every PutValue, in order
};

// A page whose document lists its inputs as given and writes down every call it receives
// (unless `logCalls` is off, for tests that count allocations: the double then allocates
// nothing of its own beyond the texts it hands out and the writes it keeps).
class FakePage : public forms::DocumentSource {
public:
    bool present = true;
    bool collection = true;
    bool throwOnValue = false;
    bool logCalls = true;
    std::string url = "https://example.test/login";
    std::string title = "Sign in";
    std::vector<FakeInput> inputs;
    std::vector<std::string> calls;

    std::unique_ptr<forms::Document> ActiveDocument() override {
        Log("document");
        if (!present) return nullptr;
        return std::make_unique<Doc>(*this);
    }

private:
    void Log(const char* what) {
        if (logCalls) calls.push_back(what);
    }

    class Input : public forms::InputElement {
    public:
        Input(FakePage& page, FakeInput& input) : page_(page), input_(input) {}
        std::string Name() override { return Read("name", input_.name); }
        std::string Value() override {
            if (page_.throwOnValue) throw std::runtime_error("value");
            return Read("value", input_.value);
        }
        std::string Type() override { return Read("type", input_.type); }
        int32_t Checked() override {
            Log("checked");
            return input_.checked;
        }
        void PutValue(std::string_view value) override {
            if (page_.logCalls) Log("put " + std::string(value));
            input_.writes.emplace_back(value);
            input_.value = value;
        }

    private:
        void Log(const char* what) {
            if (page_.logCalls) Log(std::string(what));
        }
        void Log(const std::string& what) {
            if (page_.logCalls) page_.calls.push_back(what + " @" + std::to_string(input_.ordinal));
        }
        std::string Read(const char* what, const std::string& text) {
            Log(what);
            return text;
        }
        FakePage& page_;
        FakeInput& input_;
    };

    class Doc : public forms::Document {
    public:
        explicit Doc(FakePage& page) : page_(page) {}
        std::string Url() override {
            page_.Log("url");
            return page_.url;
        }
        std::string Title() override {
            page_.Log("title");
            return page_.title;
        }
        bool WalkInputElements(const Step& step) override {
            page_.Log("walk");
            if (!page_.collection) return false;
            for (FakeInput& input : page_.inputs) {
                Input view(page_, input);
                step(input.ordinal, view);
            }
            return true;
        }

    private:
        FakePage& page_;
    };
};

// The page without the call log and with no URL or title until a test gives them.
struct MemoryPage : FakePage {
    MemoryPage() {
        logCalls = false;
        url.clear();
        title.clear();
    }
};
using PageInput = FakeInput;

}  // namespace ew::test
