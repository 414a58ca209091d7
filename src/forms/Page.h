// A page and its record: every form element of a document read into a record, and a record's
// values written back into a document by the matching rule. Nothing here talks to the user or
// touches the data file; the commands do.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "forms/Document.h"
#include "store/PasswordSeal.h"
#include "store/Records.h"

namespace ew::forms {

// The key that ties a stored field to an element: the element's ordinal in the document's
// all-collection, an underscore, and its name ("14_user", "20_" for an unnamed one).
std::string FieldKey(int32_t ordinal, std::string_view name);

// FieldKey's start, the ordinal and its underscore, spelled into `out`; returns its length. The
// room holds the longest (12 bytes) and is a whole number of words for the copies that follow.
constexpr size_t kFieldKeyPrefixRoom = 16;
inline size_t FieldKeyPrefix(int32_t ordinal, char (&out)[kFieldKeyPrefixRoom]) {
    const std::to_chars_result end = std::to_chars(out, out + kFieldKeyPrefixRoom - 1, ordinal);
    *end.ptr = '_';
    return static_cast<size_t>(end.ptr - out) + 1;
}

// FieldKey's start for one walk's ordinals, which rise a little from one element to the next:
// the last one's digits are counted up by the step, where spelling them anew would cost a
// division for every two digits. Any other ordinal is spelled anew.
class FieldKeyPrefixes {
public:
    std::string_view For(int32_t ordinal) {
        const int64_t step = static_cast<int64_t>(ordinal) - last_;
        if (last_ < 0 || step < 0 || step > 9) {
            char spelled[kFieldKeyPrefixRoom];
            const size_t length = FieldKeyPrefix(ordinal, spelled);
            start_ = kEnd + 1 - length;
            std::memcpy(room_ + start_, spelled, length);
        } else {
            CountUp(static_cast<int>(step));
        }
        last_ = ordinal;
        return {room_ + start_, kEnd + 1 - start_};
    }

private:
    // The digits end just before kEnd, where the underscore stands.
    static constexpr size_t kEnd = kFieldKeyPrefixRoom - 2;

    void CountUp(int step) {
        size_t at = kEnd - 1;
        int digit = room_[at] - '0' + step;
        while (digit >= 10) {
            room_[at] = static_cast<char>('0' + digit - 10);
            if (at == start_) room_[--start_] = '0';  // one digit more: 99 + 1
            --at;
            digit = room_[at] - '0' + 1;
        }
        room_[at] = static_cast<char>('0' + digit);
    }

    char room_[kFieldKeyPrefixRoom] = {};
    size_t start_ = kEnd;
    int64_t last_ = -1;  // none yet
};

// The document's URL, its title and one field for each form element (INPUT, TEXTAREA, SELECT)
// in document order (name, value, type and checked read in that order from each), in their ANSI
// forms; where one of those texts lost something, the record's exact texts hold it as the page
// gave it (an exact key is the key of the exact name), and a record without any has none (null).
// nullopt when the document has no element collection. The record may have no URL or no field;
// the caller decides what that means.
std::optional<store::PageRecord> ReadPage(Document& document);

// Writes the record's values into the document's form elements: into each element whose key and
// type equal a stored field's (their ANSI forms, as files of earlier versions hold them), for
// every type but "checkbox", "radio" and "select-multiple", whose state stays the page's. Each
// write hands over the stored ANSI value and the field's exact value, if it has one; the element
// takes the exact one where it still stands for the ANSI value. Of several fields with one key
// and type each is written, in stored order, so the last one's value remains. A sealed value
// (ANSI or exact) is unsealed through `protection` only as it is written, and wiped after; an
// ANSI value that cannot be unsealed is never written, and an exact one that cannot be leaves the
// ANSI one. The fields are found through an index built once (FieldIndex.h).
void WritePage(Document& document, const store::PageRecord& record,
               store::PasswordSeal& protection);

class FieldIndex;

// WritePage in two steps: what a record holds to be written is taken at once (the index of its
// fields, its exact texts), so that several records can be made ready before the first call into
// any page; the record is not read again. Write is WritePage's walk.
class PageWriter {
public:
    explicit PageWriter(const store::PageRecord& record);
    ~PageWriter();
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;
    void Write(Document& document, store::PasswordSeal& protection) const;

private:
    std::unique_ptr<FieldIndex> index_;
    std::shared_ptr<const store::ExactTexts> exact_;
};

// The fields of the frames reachable from `top` (ReachableFrames), each frame read as ReadPage
// reads a page, in `record.frames`; a frame with no element collection or no field is left out,
// and a page none of whose frames has a field gets none (null).
void ReadFrames(Document& top, store::PageRecord& record);

// Writes each stored frame's values into the frame reachable from `top` at the same path, by
// WritePage's rule, where that frame's URL is the stored one (IsPageAt: A to Z folded, the exact
// URL where one was stored); a frame that moved, went elsewhere or is gone gets nothing, and a
// frame with no stored record is left alone. As PageWriter, it takes everything it writes when
// it is made, so that it can be made before the first call into the page.
class FramesWriter {
public:
    explicit FramesWriter(const store::PageFrames& frames);
    ~FramesWriter();
    FramesWriter(const FramesWriter&) = delete;
    FramesWriter& operator=(const FramesWriter&) = delete;
    void Write(Document& top, store::PasswordSeal& protection) const;

private:
    struct Frame {
        std::string path;
        store::PageRecord address;  // the frame's URL and exact texts, no field
        std::unique_ptr<PageWriter> writer;
    };
    std::vector<Frame> frames_;
};

}  // namespace ew::forms
