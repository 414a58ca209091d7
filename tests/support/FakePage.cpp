#include "FakePage.h"

#include <stdexcept>

namespace ew::test {

class FakePage::Element : public forms::FormElement {
public:
    Element(FakePage& page, FakeElement& element) : page_(page), element_(element) {}
    void Name(forms::TextSink& out) override {
        Read("name", element_.name, element_.exactName, out);
    }
    void Value(forms::TextSink& out) override {
        if (page_.throwOnValue) throw std::runtime_error("value");
        Read("value", element_.value, element_.exactValue, out);
    }
    void Type(forms::TextSink& out) override {
        Read("type", element_.type, element_.exactType, out);
    }
    int32_t Checked() override {
        Log("checked");
        return element_.checked;
    }
    // Logged as "put VALUE", or "put VALUE exact EXACT" with an exact value. The page then
    // holds both as given: which of them the engine is handed is the Windows side's
    // decision, which the tests under Wine try.
    void PutValue(std::string_view value, std::string_view exact) override {
        if (page_.logCalls) {
            Log("put " + std::string(value) +
                (exact.empty() ? std::string() : " exact " + std::string(exact)));
        }
        if (page_.keepWrites) {
            element_.writes.emplace_back(value);
            element_.exactWrites.emplace_back(exact);
        }
        element_.value = value;
        element_.exactValue = exact;
        ++page_.puts;
        if (page_.onPut) page_.onPut(page_.puts);
    }

private:
    void Log(const char* what) {
        if (page_.logCalls) Log(std::string(what));
    }
    void Log(const std::string& what) {
        if (page_.logCalls) page_.calls.push_back(what + " @" + std::to_string(element_.ordinal));
    }
    // As the engine's getters do, a text of none asks for no room, and the exact form is set
    // only where the ANSI form lost something.
    void Read(const char* what, const std::string& text, const std::string& exact,
              forms::TextSink& out) {
        Log(what);
        if (!text.empty()) out.Put(text);
        if (!exact.empty()) out.exact = exact;
    }
    FakePage& page_;
    FakeElement& element_;
};

class FakePage::Doc : public forms::Document {
public:
    explicit Doc(FakePage& page) : page_(page) {}
    forms::PageText Url() override {
        page_.Log("url");
        return {page_.url, page_.exactUrl};
    }
    forms::PageText Title() override {
        page_.Log("title");
        return {page_.title, page_.exactTitle};
    }
    size_t FormElementCountBound() override { return page_.countBound; }
    bool WalkFormElements(const Step& step) override {
        page_.Log("walk");
        if (!page_.collection) return false;
        for (FakeElement& element : page_.elements) {
            Element view(page_, element);
            step(element.ordinal, view);
        }
        return true;
    }
    // Logged only for a page that has frames: the logs of pages without any stay what they
    // were before pages had frames.
    size_t FrameCount() override {
        if (!page_.frames.empty()) page_.Log("frames");
        return page_.frames.size();
    }
    std::unique_ptr<forms::Document> Frame(size_t index) override {
        page_.Log("frame");
        const FakeFrame& frame = page_.frames.at(index);
        if (frame.reach != FakeFrame::Reach::Document || !frame.page) return nullptr;
        return std::make_unique<Doc>(*frame.page);
    }

private:
    FakePage& page_;
};

std::unique_ptr<forms::Document> FakePage::ActiveDocument() {
    Log("document");
    if (!present) return nullptr;
    return std::make_unique<Doc>(*this);
}

void FakePage::Log(const char* what) {
    if (logCalls) calls.push_back(what);
}

FakePage QuietPage() {
    FakePage page;
    page.logCalls = false;
    page.url.clear();
    page.title.clear();
    return page;
}

}  // namespace ew::test
