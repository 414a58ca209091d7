// The one reader of the data file's layout. It walks the bytes as they come, in pieces of any
// size or in one, and tells a sink what it meets: the version, the page count, each page's
// title, URL and field count, each field's key, value, type and checked. A sink builds records
// from it (DataFile.h) or ignores it (Validate.h); the verdict (complete, damaged and
// where and why, or of a newer version) is the reader's own, so that every user of the file
// judges it alike.
//
// A sink is a class with these members, called in file order:
//
//   static constexpr bool kTexts;    // false: texts are passed over unread (a text that lies
//                                    // whole in the piece at hand is shown all the same)
//   static constexpr bool kContiguous;  // the pieces lie one right after the other in memory
//                                    // that stays: a text cut by a piece's end is shown too
//   void Version(uint32_t version);
//   void PageCount(uint32_t count, uint64_t bytesLeft);
//   void PageStart();
//   void Title(std::string_view scrambled);
//   void Url(std::string_view scrambled);
//   void FieldCount(uint32_t count, uint64_t bytesLeft, uint64_t textBytesAhead);
//   // With kTexts: the room a text (still scrambled; a field's type or not) takes in its list.
//   size_t TextRoom(std::string_view scrambled, bool type);
//   void Key(std::string_view scrambled);
//   void Value(std::string_view scrambled);
//   void Type(std::string_view scrambled);
//   void Checked(uint32_t checked);
//   void PageEnd();                   // the page is whole
//
// `bytesLeft` is what follows in the file (0 when its size is not known), so that a sink never
// makes room for more than the rest could hold; `textBytesAhead` is the room that the texts of
// the page's fields that lie whole in the piece at hand take in the sink's list. A page cut short
// gets no PageEnd: the sink drops what it built of it.
//
// The reader walks the pages alone and notes where each complete page starts and where the last
// ends; what follows the pages (the sections, Sections.h) is judged by JudgeSections, which
// completes the verdict, so that every reader of the file judges it by one rule.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "store/Layout.h"

namespace ew::store {

// What a data file's bytes are, as the one verdict judges them (FileVerdict). Whether the file
// could be read at all is a read's own status (FileRead::Status).
enum class FileStatus { Complete, Damaged, Newer };

// The exact texts after the pages, as the sections' judge found them (Sections.h).
enum class ExactState {
    None,     // no section of exact texts
    Bound,    // a section of exact texts whose entries that stand for their pages are applied
    Stale,    // a whole section of an earlier version written with other pages: not applied
    Damaged,  // a section of exact texts that does not sum or read whole (the file is damaged);
              // of a version that binds each page's entry, the entries that do are applied
};

// Where an entry of the exact texts lies that is bound to its page and reads whole: its bytes
// (as ReadExactEntry reads them) at [at, at + size) of the file.
struct ExactEntrySpan {
    uint32_t page = 0;
    uint64_t at = 0;
    uint32_t size = 0;
};

// One entry of the exact texts, as ReadExactEntry reads it: the exact texts of one page, each
// with the checksum of the ANSI text it stands for.
struct ExactEntry {
    struct Text {
        bool present = false;
        uint32_t binding = 0;  // layout::Crc32 of the ANSI text
        std::string text;      // UTF-8
    };
    struct Field {
        uint32_t field = 0;
        bool valueSealed = false;
        Text key, type, value;
    };
    uint32_t page = 0;
    bool lost = false;  // kExactLost: the page's exact texts were lost to damage
    Text title, url;
    std::vector<Field> fields;
};

// What a reading of the file found, the same whichever way the bytes came: the one verdict of a
// data file (JudgeDataFile). The layout's reader fills in the pages' part; JudgeSections the rest.
struct FileVerdict {
    FileStatus status = FileStatus::Complete;
    uint32_t version = 0;
    uint64_t pages = 0;   // the complete pages
    uint64_t fields = 0;  // the fields of the complete pages
    // For a damaged file: where the first item that cannot be read whole starts (a string at its
    // length field), and what it is and why ("title of page 3: the file ends", say).
    size_t damageOffset = 0;
    std::string damage;
    // Where each complete page starts, and where the last of them ends: where the sections start
    // in a file whose pages are all there.
    std::vector<uint64_t> pageStarts;
    uint64_t pagesEnd = 0;
    // Whether every counted page reads whole (the damage, if any, lies after them).
    bool pagesWhole = false;

    ExactState exact = ExactState::None;
    uint32_t exactVersion = 0;
    uint64_t exactBytes = 0;      // the section of exact texts, its header included
    uint64_t unboundEntries = 0;  // entries written for a page whose bytes are no longer those
    // The entries to apply, by rising page.
    std::vector<ExactEntrySpan> entries;
    uint64_t unknownBytes = 0;  // sections whose mark or version is not known here, headers too

    // The section of frames: its bytes (header included), its entries that stand for their
    // pages and read whole (by rising page), those written for pages no longer there as they
    // were, and whether it is damaged.
    uint64_t framesBytes = 0;
    std::vector<ExactEntrySpan> frameEntries;
    uint64_t unboundFrameEntries = 0;
    bool framesDamaged = false;

    // The bytes of page `index` (one of the complete pages) in the file.
    uint64_t PageStart(size_t index) const { return pageStarts[index]; }
    uint64_t PageEnd(size_t index) const {
        return index + 1 < pageStarts.size() ? pageStarts[index + 1] : pagesEnd;
    }
};

// The damage of a section of exact texts that does not sum or does not read whole.
inline constexpr char kAdditionDamaged[] = "the addition after the last page is damaged";
// The damage of a section of frames that does not sum or does not read whole.
inline constexpr char kFramesDamaged[] = "the frames after the last page are damaged";

// The damage of a file whose last counted page is followed by `bytes` more.
std::string TrailingBytesDamage(uint64_t bytes);
// Names the item being read when the file stopped ("value of field 2 of page 3") and why.
std::string ItemDamage(const char* item, uint64_t field, uint64_t page, const std::string& why);

// A sink that ignores all it is shown, for a reader that wants only the verdict, and the base of
// one that looks at a few items alone (it hides the members it needs).
struct IgnoringSink {
    static constexpr bool kTexts = false;
    static constexpr bool kContiguous = false;
    void Version(uint32_t) {}
    void PageCount(uint32_t, uint64_t) {}
    void PageStart() {}
    void Title(std::string_view) {}
    void Url(std::string_view) {}
    void FieldCount(uint32_t, uint64_t, uint64_t) {}
    void Key(std::string_view) {}
    void Value(std::string_view) {}
    void Type(std::string_view) {}
    void Checked(uint32_t) {}
    void PageEnd() {}
};

// What a reader that takes a file in pieces is given for its size when that is not known.
inline constexpr uint64_t kUnknownFileSize = std::numeric_limits<uint64_t>::max();

template <typename Sink>
class LayoutReader {
public:
    // `totalBytes`: the file's size, when known; a text that the rest cannot hold is then never
    // gathered across pieces.
    explicit LayoutReader(Sink& sink, uint64_t totalBytes = kUnknownFileSize)
        : sink_(sink), total_(totalBytes) {}

    // The next bytes of the file. Nothing of the piece is kept once Take returns, but what a sink
    // that reads texts needs of a text cut by the piece's end.
    void Take(std::string_view piece) {
        const char* p = piece.data();
        size_t left = piece.size();
        while (left > 0 && item_ != Item::Done) {
            if (item_ == Item::Key && !inText_ && numberHave_ == 0) {
                const size_t used = WholeFields(p, left);
                p += used;
                left -= used;
                if (left == 0 || item_ == Item::Done) break;
            }
            if (inText_) {
                const size_t passed = TextBytes(p, left);
                p += passed;
                left -= passed;
                continue;
            }
            uint32_t value = 0;
            if (numberHave_ == 0 && left >= layout::kNumberBytes) {
                value = layout::LoadU32(p);
                p += layout::kNumberBytes;
                left -= layout::kNumberBytes;
                pos_ += layout::kNumberBytes;
            } else {
                number_[numberHave_++] = *p++;
                --left;
                ++pos_;
                if (numberHave_ < layout::kNumberBytes) continue;
                numberHave_ = 0;
                value = layout::LoadU32(number_);
            }
            here_ = p;
            hereLeft_ = left;
            OnNumber(value);
        }
        if (item_ == Item::Done) pos_ += left;
    }

    // The pages' part of the verdict once every piece has been taken (JudgeSections completes
    // it): the bytes after the last counted page are not looked at here.
    FileVerdict Finish() {
        if (item_ != Item::Done) {
            if (inText_) {
                // The text asked for more bytes than followed its length field.
                verdict_.damageOffset = textAt_;
                const uint64_t left = pos_ - textAt_ - layout::kNumberBytes;
                Damage(": length " + std::to_string(textLength_) + ", " + std::to_string(left) +
                       (left == 1 ? " byte left" : " bytes left"));
            } else {
                verdict_.damageOffset = pos_ - numberHave_;
                Damage(": the file ends");
            }
            item_ = Item::Done;
        } else if (verdict_.status == FileStatus::Complete) {
            verdict_.pagesWhole = true;
        }
        if (verdict_.status == FileStatus::Damaged && verdict_.pageStarts.size() > verdict_.pages)
            verdict_.pageStarts.pop_back();
        return std::move(verdict_);
    }

private:
    enum class Item { Version, PageCount, Title, Url, FieldCount, Key, Value, Type, Checked, Done };

    static bool IsText(Item item) {
        return item == Item::Title || item == Item::Url || item == Item::Key ||
               item == Item::Value || item == Item::Type;
    }

    static const char* NameOf(Item item) {
        switch (item) {
            case Item::Version:
                return "version";
            case Item::PageCount:
                return "page count";
            case Item::Title:
                return "title";
            case Item::Url:
                return "URL";
            case Item::FieldCount:
                return "field count";
            case Item::Key:
                return "key";
            case Item::Value:
                return "value";
            case Item::Type:
                return "type";
            case Item::Checked:
                return "checked";
            case Item::Done:
                break;
        }
        return "";
    }

    uint64_t BytesLeft() const { return total_ == kUnknownFileSize ? 0 : total_ - pos_; }

    // Passes over one text at `at` when its length field and its bytes lie before `end`. Where
    // the next text starts is where this one's bytes end, so a walk over a file is a chain of
    // these loads: kept to a load and one addition each, by pointers rather than offsets from
    // the piece's start.
    static bool WholeText(const char*& at, const char* end, std::string_view& text) {
        if (static_cast<size_t>(end - at) < layout::kNumberBytes) return false;
        const uint32_t length = layout::LoadU32(at);
        const char* const start = at + layout::kNumberBytes;
        if (static_cast<size_t>(end - start) < length) return false;
        text = std::string_view(start, length);
        at = start + length;
        return true;
    }

    // The fields are nearly all of a file: those that lie whole within the piece go in one go,
    // and only one cut by the piece's end goes item by item.
    size_t WholeFields(const char* p, size_t left) {
        const char* const end = p + left;
        const char* field = p;
        while (item_ == Item::Key) {
            const char* at = field;
            std::string_view key, value, type;
            if (!WholeText(at, end, key) || !WholeText(at, end, value) ||
                !WholeText(at, end, type) || static_cast<size_t>(end - at) < layout::kNumberBytes) {
                break;
            }
            sink_.Key(key);
            sink_.Value(value);
            sink_.Type(type);
            sink_.Checked(layout::LoadU32(at));
            field = at + layout::kNumberBytes;
            NextField(pos_ + static_cast<size_t>(field - p));
        }
        const size_t used = static_cast<size_t>(field - p);
        pos_ += used;
        return used;
    }

    // The room the texts of the next `count` fields take in a sink's list (its TextRoom of
    // each text: key, value, type), as far as they lie whole in the piece at hand.
    uint64_t TextBytesAhead(uint32_t count) const {
        uint64_t bytes = 0;
        const char* at = here_;
        const char* const end = here_ + hereLeft_;
        for (uint32_t field = 0; field < count; ++field) {
            std::string_view text;
            for (int i = 0; i < 3; ++i) {
                if (!WholeText(at, end, text)) return bytes;
                bytes += sink_.TextRoom(text, i == 2);
            }
            if (static_cast<size_t>(end - at) < layout::kNumberBytes) return bytes;
            at += layout::kNumberBytes;
        }
        return bytes;
    }

    // Takes the bytes of the text being read; returns how many of the piece it used.
    size_t TextBytes(const char* p, size_t left) {
        const size_t passed = static_cast<size_t>(std::min<uint64_t>(textLeft_, left));
        if (!gathering_ && passed == textLeft_ && !doomed_) {
            // Whole in this piece: handed over where it lies (also to a sink that reads no texts,
            // which may look at it where it costs nothing).
            pos_ += passed;
            textLeft_ = 0;
            EndText(std::string_view(p, passed));
            return passed;
        }
        if (Sink::kTexts && !doomed_) {
            gathering_ = true;
            gather_.append(p, passed);
        }
        pos_ += passed;
        textLeft_ -= passed;
        if (textLeft_ == 0) {
            if constexpr (Sink::kContiguous && !Sink::kTexts) {
                EndText(doomed_ ? std::string_view() : std::string_view(textBegin_, textLength_));
            } else {
                EndText(gather_);
            }
        }
        return passed;
    }

    void OnNumber(uint32_t value) {
        if (IsText(item_)) {
            textAt_ = pos_ - layout::kNumberBytes;
            textBegin_ = here_;
            textLength_ = value;
            textLeft_ = value;
            // A text longer than the rest of the file is damage once the file ends: its bytes are
            // passed over, never gathered.
            doomed_ = total_ != kUnknownFileSize && value > total_ - pos_;
            gathering_ = false;
            gather_.clear();
            inText_ = true;
            if (value == 0) EndText(std::string_view());
            return;
        }
        switch (item_) {
            case Item::Version:
                verdict_.version = value;
                sink_.Version(value);
                if (value > kFormatVersion) {
                    verdict_.status = FileStatus::Newer;
                    item_ = Item::Done;
                    return;
                }
                item_ = Item::PageCount;
                return;
            case Item::PageCount:
                pageCount_ = value;
                sink_.PageCount(value, BytesLeft());
                NextPage(pos_);
                return;
            case Item::FieldCount:
                fieldCount_ = value;
                if constexpr (Sink::kTexts) {
                    sink_.FieldCount(value, BytesLeft(), TextBytesAhead(value));
                } else {
                    sink_.FieldCount(value, BytesLeft(), 0);
                }
                NextField(pos_);
                return;
            case Item::Checked:
                sink_.Checked(value);
                NextField(pos_);
                return;
            default:
                return;
        }
    }

    void EndText(std::string_view text) {
        inText_ = false;
        switch (item_) {
            case Item::Title:
                sink_.Title(text);
                item_ = Item::Url;
                break;
            case Item::Url:
                sink_.Url(text);
                item_ = Item::FieldCount;
                break;
            case Item::Key:
                sink_.Key(text);
                item_ = Item::Value;
                break;
            case Item::Value:
                sink_.Value(text);
                item_ = Item::Type;
                break;
            case Item::Type:
                sink_.Type(text);
                item_ = Item::Checked;
                break;
            default:
                break;
        }
        if (gathering_) {
            gathering_ = false;
            gather_.clear();
        }
    }

    // After a page's field count or a field's last item, whose end lies at `next` in the file:
    // the next field, or the page is whole.
    void NextField(uint64_t next) {
        if (field_ < fieldCount_) {
            ++field_;
            item_ = Item::Key;
            return;
        }
        ++verdict_.pages;
        verdict_.fields += fieldCount_;
        sink_.PageEnd();
        NextPage(next);
    }

    // The next page starts at `at` in the file, or the pages end there.
    void NextPage(uint64_t at) {
        if (page_ == pageCount_) {
            verdict_.pagesEnd = at;
            item_ = Item::Done;
            return;
        }
        if (page_ == 0) {
            // Bounded by what the rest of the file could hold, as a sink's room is.
            verdict_.pageStarts.reserve(static_cast<size_t>(std::min<uint64_t>(
                pageCount_,
                total_ == kUnknownFileSize ? 1024 : BytesLeft() / layout::kMinPageBytes)));
        }
        verdict_.pagesEnd = at;
        verdict_.pageStarts.push_back(at);
        ++page_;
        field_ = 0;
        item_ = Item::Title;
        sink_.PageStart();
    }

    void Damage(const std::string& why) {
        verdict_.status = FileStatus::Damaged;
        verdict_.damage = ItemDamage(NameOf(item_), field_, page_, why);
    }

    Sink& sink_;
    const uint64_t total_;
    Item item_ = Item::Version;
    size_t pos_ = 0;                          // bytes walked so far
    char number_[layout::kNumberBytes] = {};  // a number cut by a piece's end
    size_t numberHave_ = 0;
    // The text being read: where its length field lies, its length, what is still to come.
    bool inText_ = false;
    size_t textAt_ = 0;
    uint32_t textLength_ = 0;
    uint64_t textLeft_ = 0;
    const char* textBegin_ = nullptr;  // where its bytes start, in the piece they start in
    bool doomed_ = false;              // longer than the rest of the file
    bool gathering_ = false;           // cut by a piece's end: its bytes so far are in gather_
    std::string gather_;
    // The rest of the piece after the number just read, for a look ahead.
    const char* here_ = nullptr;
    size_t hereLeft_ = 0;
    uint32_t pageCount_ = 0;
    uint32_t fieldCount_ = 0;
    uint64_t page_ = 0;   // the page being read, from 1; 0 in the header
    uint64_t field_ = 0;  // the field being read, from 1; 0 outside the fields
    FileVerdict verdict_;
};

}  // namespace ew::store
