// A page held in memory for driving capture and restore natively: the document gives its inputs
// as listed, and every value written into an input is kept in that input's list of writes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "forms/Document.h"

namespace ew::test {

struct PageInput {
    int32_t ordinal = 0;
    std::string name;
    std::string type;
    std::string value;
    int32_t checked = 0;
    std::vector<std::string> writes;  // every PutValue, in order
};

class MemoryPage : public DocumentSource {
public:
    bool present = true;     // false: there is no active page
    bool collection = true;  // false: the document has no element collection
    std::string url;
    std::string title;
    std::vector<PageInput> inputs;

    std::unique_ptr<Document> ActiveDocument() override {
        if (!present) return nullptr;
        return std::make_unique<Doc>(*this);
    }

private:
    class Input : public InputElement {
    public:
        explicit Input(PageInput& input) : input_(input) {}
        std::string Name() override { return input_.name; }
        std::string Value() override { return input_.value; }
        std::string Type() override { return input_.type; }
        int32_t Checked() override { return input_.checked; }
        void PutValue(const std::string& value) override {
            input_.writes.push_back(value);
            input_.value = value;
        }

    private:
        PageInput& input_;
    };

    class Doc : public Document {
    public:
        explicit Doc(MemoryPage& page) : page_(page) {}
        std::string Url() override { return page_.url; }
        std::string Title() override { return page_.title; }
        bool WalkInputElements(const Step& step) override {
            if (!page_.collection) return false;
            for (PageInput& input : page_.inputs) {
                Input view(input);
                step(input.ordinal, view);
            }
            return true;
        }

    private:
        MemoryPage& page_;
    };
};

}  // namespace ew::test
