// The in-memory page for the document interface, of the tests and the benchmarks alike: it lists
// its form elements as given and writes down every call it receives, so that tests see the order
// of the reads and writes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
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
    std::string value = {};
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
// nothing of its own beyond the texts it hands out and the writes it keeps; and with
// `keepWrites` off too it keeps no writes either, as the benchmarks walk it).
//
// Its code lies in FakePage.cpp, out of sight of the code that walks it: the benchmarks' bare
// walks reach its getters through the document interface only, as the plugin's walk does,
// instead of having them inlined, a shortcut that no reader of a real page has.
class FakePage : public forms::DocumentSource {
public:
    bool present = true;
    bool collection = true;
    bool throwOnValue = false;
    bool logCalls = true;
    bool keepWrites = true;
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

    std::unique_ptr<forms::Document> ActiveDocument() override;

private:
    class Element;
    class Doc;
    void Log(const char* what);
};

// A frame whose document is `page`, made from the page as given.
inline FakeFrame MakeFrame(FakePage page, FakeFrame::Reach reach = FakeFrame::Reach::Document) {
    return FakeFrame{std::make_shared<FakePage>(std::move(page)), reach};
}

// The page without the call log and with no URL or title until a test gives them.
FakePage QuietPage();

}  // namespace ew::test
