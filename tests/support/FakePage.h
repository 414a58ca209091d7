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
};

// A page whose document lists its inputs as given and writes down every call it receives.
class FakePage : public forms::DocumentSource {
public:
    bool present = true;
    bool collection = true;
    bool throwOnValue = false;
    std::string url = "https://example.test/login";
    std::string title = "Sign in";
    std::vector<FakeInput> inputs;
    std::vector<std::string> calls;

    std::unique_ptr<forms::Document> ActiveDocument() override {
        calls.push_back("document");
        if (!present) return nullptr;
        return std::make_unique<Doc>(*this);
    }

private:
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
        void PutValue(const std::string& value) override {
            Log("put " + value);
            input_.value = value;
        }

    private:
        void Log(const std::string& what) {
            page_.calls.push_back(what + " @" + std::to_string(input_.ordinal));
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
            page_.calls.push_back("url");
            return page_.url;
        }
        std::string Title() override {
            page_.calls.push_back("title");
            return page_.title;
        }
        bool WalkInputElements(const Step& step) override {
            page_.calls.push_back("walk");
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

}  // namespace ew::test
