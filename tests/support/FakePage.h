// An in-memory page for the document interface: it lists its form elements as given and writes
// down every call it receives, so that tests see the order of the reads and writes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "forms/Document.h"

namespace ew::test {

// An input, a text area or a list: the walk hands on each alike, and its type tells them apart
// ("text", "textarea", "select-one", ...). Its texts are the ANSI forms the document hands out;
// where the page's text lost something in them, the exact ones hold it as the page has it
// (generalized UTF-8), as the Windows side tells them apart (empty: the ANSI form is exact).
struct FakeElement {
    int32_t ordinal;
    std::string name;
    std::string type;
    std::string value;
    int32_t checked = 0;
    std::vector<std::string> writes = {};  // the ANSI value of every PutValue, in order
    std::string exactName = {};
    std::string exactType = {};
    std::string exactValue = {};
    std::vector<std::string> exactWrites = {};  // the exact value of every PutValue, in order
};

class FakePage;

// A frame of a page: its own page (URL, title, elements, frames of its own), reached when its
// document can be had; a frame of another site denies it, one may have none yet.
struct FakeFrame {
    enum class Reach { Document, Denied, NoDocument };
    std::shared_ptr<FakePage> page;
    Reach reach = Reach::Document;
};

// A page whose document lists its elements as given and writes down every call it receives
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
    std::string exactUrl;
    std::string exactTitle;
    // What the document says of its count of elements (0: it cannot tell).
    size_t countBound = 0;
    std::vector<FakeElement> elements;
    // Its frames collection, in order.
    std::vector<FakeFrame> frames;
    std::vector<std::string> calls;
    // Run inside every PutValue, once the value is set, with the count of PutValue calls so far
    // (from 1): the page's own script, as a handler of the value's change runs it.
    std::function<void(int put)> onPut;
    int puts = 0;

    std::unique_ptr<forms::Document> ActiveDocument() override {
        Log("document");
        if (!present) return nullptr;
        return std::make_unique<Doc>(*this);
    }

private:
    void Log(const char* what) {
        if (logCalls) calls.push_back(what);
    }

    class Element : public forms::FormElement {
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
            element_.writes.emplace_back(value);
            element_.exactWrites.emplace_back(exact);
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
            if (page_.logCalls)
                page_.calls.push_back(what + " @" + std::to_string(element_.ordinal));
        }
        void Read(const char* what, const std::string& text, const std::string& exact,
                  forms::TextSink& out) {
            Log(what);
            // A text of none asks for no room, as the engine's getters do for a null text.
            if (!text.empty()) out.Put(text);
            out.exact = exact;
        }
        FakePage& page_;
        FakeElement& element_;
    };

    class Doc : public forms::Document {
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
};

// A frame whose document is `page`, made from the page as given.
inline FakeFrame MakeFrame(FakePage page, FakeFrame::Reach reach = FakeFrame::Reach::Document) {
    return FakeFrame{std::make_shared<FakePage>(std::move(page)), reach};
}

// The page without the call log and with no URL or title until a test gives them.
struct MemoryPage : FakePage {
    MemoryPage() {
        logCalls = false;
        url.clear();
        title.clear();
    }
};

}  // namespace ew::test
