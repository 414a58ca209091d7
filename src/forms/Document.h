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

// A text of the page in both of its forms, converted once: the ANSI bytes of the system's code
// page, which the data file's pages hold, and the text exactly as the page gave it (UTF-8) where
// the ANSI form lost something (a character the code page lacks, or one that took a best fit).
// An empty `exact` is none: the ANSI form is the text itself.
struct PageText {
    std::string ansi;
    std::string exact;
};

// One element of the page that holds what a user enters (an INPUT, a TEXTAREA or a SELECT),
// valid only inside the walk step that receives it.
class FormElement {
public:
    virtual ~FormElement() = default;
    // A failing getter or one that hands over no text gives "" in both forms. The type is the
    // element's own: an input's type, "textarea", "select-one" or "select-multiple". A list's
    // value is that of its first selected option.
    virtual PageText Name() = 0;
    virtual PageText Value() = 0;
    virtual PageText Type() = 0;
    // -1 when checked, 0 when not (also when the read fails). A text area and a list have no
    // checked state of their own: always 0.
    virtual int32_t Checked() = 0;
    // Sets the value (a list selects the option of that value): `exact` (UTF-8) where it is
    // not empty and its ANSI form is `value`, otherwise `value` (ANSI), so that an exact text
    // goes in only where it still stands for the ANSI value stored with it. A failing write is
    // ignored.
    virtual void PutValue(std::string_view value, std::string_view exact) = 0;
};

class Document {
public:
    virtual ~Document() = default;
    virtual PageText Url() = 0;
    virtual PageText Title() = 0;

    // At most how many form elements the next walk visits, when the document can tell without
    // a walk; 0 when it cannot. Only room is made by it.
    virtual size_t FormElementCountBound() { return 0; }

    using Step = std::function<void(int32_t ordinal, FormElement& element)>;
    // Calls `step` for every INPUT, TEXTAREA and SELECT element (the tag compared ignoring the
    // case of A to Z) in document order with its own ordinal in the all-collection. Returns
    // false when the document has no element collection (nothing is visited), true otherwise,
    // also when no element was visited.
    virtual bool WalkFormElements(const Step& step) = 0;
};

// Reaches the HTML document of the page in the host's active view.
class DocumentSource {
public:
    virtual ~DocumentSource() = default;
    // The document, or nullptr after one of the silent stops. Never shows a message.
    virtual std::unique_ptr<Document> ActiveDocument() = 0;
};

}  // namespace ew::forms
