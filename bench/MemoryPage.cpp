#include "MemoryPage.h"

namespace ew::bench {

namespace {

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
    size_t FrameCount() override { return page_.frames.size(); }
    std::unique_ptr<forms::Document> Frame(size_t index) override {
        return std::make_unique<Doc>(*page_.frames[index]);
    }

private:
    MemoryPage& page_;
};

}  // namespace

std::unique_ptr<forms::Document> MemoryPage::ActiveDocument() {
    return std::make_unique<Doc>(*this);
}

std::unique_ptr<MemoryPage> MakePage(int count) {
    auto page = std::make_unique<MemoryPage>();
    static const char* const kTypes[] = {"checkbox", "hidden", "email", "text", "text",
                                         "text",     "text",   "radio", "text", "text"};
    page->inputs.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const char* type = kTypes[i % 10];
        // Must agree with kTypes, whose places 0 and 7 are the checkbox and the radio. Only inputs
        // 0, 20, 40 and so on are checked (-1); a radio never is, as 7 and 17 are no multiples of
        // 20.
        const bool toggle = i % 10 == 0 || i % 10 == 7;
        page->inputs.push_back({2 * i + 5, "field" + std::to_string(i), type,
                                toggle ? "on" : "value " + std::to_string(i),
                                toggle && i % 20 == 0 ? -1 : 0});
    }
    return page;
}

std::unique_ptr<MemoryPage> MakeFramedPage(int frames, int count) {
    auto page = std::make_unique<MemoryPage>();
    for (int f = 0; f < frames; ++f) {
        page->frames.push_back(MakePage(count));
        page->frames.back()->url = "https://www.example.com/account/frame" + std::to_string(f);
    }
    return page;
}

}  // namespace ew::bench
