// The document operations that reading and writing a page use, as an interface of our own, so that
// both commands can run against the HTML engine's objects or against a small in-memory page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ew::forms {

// One INPUT element of the page, valid only inside the walk step that receives it.
class InputElement {
public:
    virtual ~InputElement() = default;
    // ANSI texts; a failing getter or one that hands over no text gives "".
    virtual std::string Name() = 0;
    virtual std::string Value() = 0;
    virtual std::string Type() = 0;
    // -1 when checked, 0 when not (also when the read fails).
    virtual int32_t Checked() = 0;
    // Sets the value; a failing write is ignored.
    virtual void PutValue(std::string_view value) = 0;
};

class Document {
public:
    virtual ~Document() = default;
    virtual std::string Url() = 0;
    virtual std::string Title() = 0;

    // At most how many INPUT elements the next walk visits, when the document can tell without
    // a walk; 0 when it cannot. Only room is made by it.
    virtual size_t InputCountBound() { return 0; }

    using Step = std::function<void(int32_t ordinal, InputElement& input)>;
    // Calls `step` for every INPUT element in document order with its ordinal in the
    // all-collection. Returns false when the document has no element collection (nothing is
    // visited), true otherwise, also when no element was visited.
    virtual bool WalkInputElements(const Step& step) = 0;
};

// Reaches the HTML document of the page in the host's active view.
class DocumentSource {
public:
    virtual ~DocumentSource() = default;
    // The document, or nullptr after one of the silent stops. Never shows a message.
    virtual std::unique_ptr<Document> ActiveDocument() = 0;
};

}  // namespace ew::forms
