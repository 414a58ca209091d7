// The document operations that reading and writing a page use, as an interface of our own, so that
// both commands can run against the HTML engine's objects or against a small in-memory page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "store/PlainText.h"
#include "store/Records.h"

namespace ew::forms {

// A text of the page in both of its forms, converted once: the ANSI bytes of the system's code
// page up to the first null character, which the data file's pages hold, and the text exactly as
// the page gave it (generalized UTF-8, store/Wtf8.h) where the ANSI form lost something (a
// character the code page lacks, one that took a best fit, a lone surrogate, a null character).
// An empty `exact` is none: the ANSI form is the text itself.
struct PageText {
    std::string ansi;
    std::string exact;
};

// Where an element's getter puts the text it reads, in both forms. The getter asks for room once,
// with the exact length of the ANSI form, and writes those bytes there; where the ANSI form lost
// something it also sets `exact` (generalized UTF-8). A getter that fails or reads no text asks for
// no room: the text is "". The reader chooses where the room is: in a buffer of the TextSink's own,
// reused from text to text, or among a field list's texts, so that a capture keeps each text where
// the getter converts it instead of copying it from a text of its own. Any text may be a
// password's: every byte of it held here is zeroed as it goes.
class TextSink {
public:
    // Into a buffer of its own, which Ansi() reads.
    TextSink() = default;
    // Into the texts of `fields`, after `prefix`: Take() is the text made there, the prefix
    // followed by the ANSI form (the prefix alone when no room was asked).
    explicit TextSink(store::Fields& fields, std::string_view prefix = {})
        : into_(&fields), prefix_(prefix) {}
    TextSink(const TextSink&) = delete;
    TextSink& operator=(const TextSink&) = delete;
    ~TextSink() { store::WipeBytes(short_, sizeof short_); }

    // Room for the ANSI form's `length` bytes, for the getter to write.
    char* Room(size_t length) {
        asked_ = true;
        if (!into_) {
            length_ = length;
            if (length <= sizeof short_) return short_;
            long_.resize(length);
            return long_.data();
        }
        char* to = into_->Place(prefix_.size() + length, kept_);
        if (!to) return short_;  // nothing to write
        if (prefix_.empty()) return to;
        store::TextStore::CopyBytes(to, prefix_.data(), prefix_.size());
        return to + prefix_.size();
    }
    // The ANSI form given whole.
    void Put(std::string_view ansi) {
        store::TextStore::CopyBytes(Room(ansi.size()), ansi.data(), ansi.size());
    }

    // The ANSI form read into the buffer of its own.
    std::string_view Ansi() const {
        return {length_ <= sizeof short_ ? short_ : long_.data(), length_};
    }
    // The text made among the texts given at the start.
    store::Text Take() {
        if (!asked_) Room(0);
        return kept_;
    }
    // Ready for the next text, into the same place after `prefix`.
    void Clear(std::string_view prefix) {
        prefix_ = prefix;
        Clear();
    }
    // Ready for the next text (into the same place, after the same prefix).
    void Clear() {
        length_ = 0;
        exact.clear();
        kept_ = store::Text();
        asked_ = false;
    }

    store::PlainText exact;

private:
    store::Fields* into_ = nullptr;
    std::string_view prefix_;
    // The buffer of its own: most of a form's texts fit the short one.
    char short_[64];
    store::PlainText long_;
    size_t length_ = 0;
    store::Text kept_;
    bool asked_ = false;
};

// One element of the page that holds what a user enters (an INPUT, a TEXTAREA or a SELECT),
// valid only inside the walk step that receives it.
class FormElement {
public:
    virtual ~FormElement() = default;
    // Each text is read into `out` (see TextSink); a failing getter or one that hands over no
    // text gives "" in both forms. The type is the element's own: an input's type, "textarea",
    // "select-one" or "select-multiple". A list's value is that of its first selected option.
    virtual void Name(TextSink& out) = 0;
    virtual void Value(TextSink& out) = 0;
    virtual void Type(TextSink& out) = 0;
    // -1 when checked, 0 when not (also when the read fails). A text area and a list have no
    // checked state of their own: always 0.
    virtual int32_t Checked() = 0;
    // Sets the value (a list selects the option of that value): `exact` (generalized UTF-8) where
    // it is not empty and its ANSI form is `value`, otherwise `value` (ANSI), so that an exact text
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

    // The frames and inline frames of this document, in the order of its frames collection:
    // how many there are (0 when the collection cannot be had), and the document of the one at
    // `index`, or nullptr when it cannot be had (a frame of another site denies it, one may
    // have none yet, a call may fail). A document without frames has none of either.
    virtual size_t FrameCount() { return 0; }
    virtual std::unique_ptr<Document> Frame(size_t /*index*/) { return nullptr; }
};

// A frame reached from a top document: where it stands (the index in each collection from the
// top down, "0/2"), and its document.
struct FrameDocument {
    std::string path;
    std::unique_ptr<Document> document;
};

// How deep and how many frames a walk goes: a page of frames within frames is bounded, so that
// no page can make a capture walk without end.
inline constexpr size_t kMostFrameDepth = 8;
inline constexpr size_t kMostFrames = 256;

// The frames reachable from `top`, depth first in the order of each frames collection, to a
// depth of kMostFrameDepth and at most kMostFrames of them; a frame whose document cannot be had
// is passed over, and so is everything within it.
std::vector<FrameDocument> ReachableFrames(Document& top);

// Reaches the HTML document of the page in the host's active view.
class DocumentSource {
public:
    virtual ~DocumentSource() = default;
    // The document, or nullptr after one of the silent stops. Never shows a message.
    virtual std::unique_ptr<Document> ActiveDocument() = 0;
};

}  // namespace ew::forms
