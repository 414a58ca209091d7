// The data file's records and its layout (Layout.h): 32-bit little-endian integers and
// length-prefixed strings whose bytes are XOR-scrambled with their position. A writer goes front
// to back, but for each section's header after the pages, whose size and checksum are known only
// once its body is written: it is written again over its place at the end. A reader takes the
// pages in order and the sections after them by their offsets (Sections.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/Files.h"
#include "store/Layout.h"
#include "store/LayoutReader.h"
#include "store/PasswordSeal.h"
#include "store/Records.h"
#include "store/Sections.h"

namespace ew::store {

// True for the type of a password input: "password" with ASCII letters in any case and any
// ASCII blanks around it. Only such values are sealed in the file.
bool IsPasswordType(std::string_view type);

// Reads from a byte buffer without ever reading past its end.
class ByteReader {
public:
    explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}
    size_t Offset() const { return pos_; }
    size_t Remaining() const { return bytes_.size() - pos_; }
    // A 32-bit little-endian integer; false (the reader unmoved) when fewer than four bytes remain.
    bool ReadU32(uint32_t& value) {
        if (Remaining() < layout::kNumberBytes) return false;
        value = layout::LoadU32(bytes_.data() + pos_);
        pos_ += layout::kNumberBytes;
        return true;
    }
    // The next `count` bytes, or nullptr (the reader unmoved) when fewer remain.
    const char* ReadBytes(size_t count) {
        if (count > Remaining()) return nullptr;
        const char* at = bytes_.data() + pos_;
        pos_ += count;
        return at;
    }
    void Rewind(size_t offset) { pos_ = offset; }

private:
    std::string_view bytes_;
    size_t pos_ = 0;
};

// Reads one entry of the exact texts (as an ExactEntrySpan of the verdict gives it). False when
// the entry does not lie whole in what `in` holds; `in` is then back where the entry began.
bool ReadExactEntry(ByteReader& in, ExactEntry& entry);

// One entry of the section of frames (as a frame entry span of the verdict gives it): its page,
// each frame's index path, and the frames' image (a data file of their pages, in the paths'
// order), a view of the bytes read.
struct FramesEntry {
    uint32_t page = 0;
    std::vector<std::string> paths;
    std::string_view image;
};
// Reads one entry whole from `bytes`, which it must fill; false when it does not.
bool ReadFramesEntry(std::string_view bytes, FramesEntry& entry);
// The frames of an entry as records: the image decoded as DecodeStore decodes a file (passwords
// as it leaves them, `protection` as it takes it), each with its path; nullopt when the image is
// no complete file of as many pages as the entry has paths.
std::optional<PageFrames> DecodeFrames(const FramesEntry& entry, PasswordSeal* protection);
// The frames of an entry's bytes (as a frame entry span of the verdict gives them), read and
// decoded as above; null when they do not read whole.
std::shared_ptr<const PageFrames> ReadFrames(std::string_view entryBytes, PasswordSeal* protection);

// Empties `text` and reads one string into it. False when the string cannot be read whole (its
// length field or its bytes run past the end); the reader then stays where the string began.
bool UnscrambleString(ByteReader& in, std::string& text);

struct DecodeResult {
    // The pages read completely, in file order; a page cut short is not among them.
    std::vector<PageRecord> pages;
    // The file's whole verdict (JudgeDataFile's): its status, version and damage among it.
    FileVerdict verdict;
};

// Decodes a data file's bytes. A password value carrying kSealPrefix keeps its carried text and
// is marked `sealed`, unless `protection` is given and can unseal it, which then gives its plain
// value (for a tool that shows the file; the plugin unseals a value only as it writes it into a
// page). A version above kFormatVersion is not read. The verdict is JudgeDataFile's.
DecodeResult DecodeStore(std::string_view bytes, PasswordSeal* protection);

// DecodeStore over the file's bytes as they come, in pieces of any size: the same pages and the
// same verdict. `totalBytes` is the file's size when known (see LayoutReader).
class PieceDecoder {
public:
    explicit PieceDecoder(PasswordSeal* protection, uint64_t totalBytes = kUnknownFileSize);

    // For each page as it becomes whole, by its index: the entry of the exact texts bound to it
    // (one of the verdict's entries) put in `entry` (true), or none (false).
    using ExactFor = std::function<bool(uint32_t page, ExactEntry& entry)>;
    // Page by page, for a reader that never holds the store: each page, once whole, gets the
    // exact texts of the entry that `exact` (may be empty) gives for it, applied as a load
    // applies them, and goes to `take`; none is kept, and Finish gives no pages. Only the pages'
    // bytes are to be taken: the entries come from `exact`, not from what follows them.
    PieceDecoder(PasswordSeal* protection, uint64_t totalBytes,
                 std::function<void(PageRecord& page)> take, ExactFor exact);
    ~PieceDecoder();
    PieceDecoder(const PieceDecoder&) = delete;
    PieceDecoder& operator=(const PieceDecoder&) = delete;
    void Take(std::string_view piece);
    // The pages and the verdict once every piece has been taken, the sections judged (and their
    // exact texts applied to the pages) from `file`, the same file whole; without it, the pages'
    // part of the verdict alone (a reader that takes its pages' exact texts through ExactFor).
    DecodeResult Finish(ByteSource* file = nullptr);
    // Applies an entry of exact texts to `page`, the `index`-th, as Finish applies the file's.
    void ApplyExact(PageRecord& page, uint32_t index, ExactEntry& entry);

private:
    class Sink;
    std::vector<PageRecord> pages_;
    std::unique_ptr<Sink> sink_;
    std::unique_ptr<LayoutReader<Sink>> reader_;
};

// One page decoded from its bytes as a file holds them (from its title's length field to its last
// field's checked), with the exact texts of each entry that `exact` (may be empty) gives, until
// it gives false, applied as a load applies them, or marked as having lost its exact texts when
// `lost` and none applies. Nothing is unsealed. nullopt when the
// bytes are no whole page.
std::optional<PageRecord> DecodePage(std::string_view pageBytes,
                                     const std::function<bool(ExactEntry& entry)>& exact,
                                     bool lost);

// The plain value of a password value as the file carries it (seal prefix included), or
// nullopt when it has no prefix or cannot be unsealed here (another user's, damaged).
std::optional<PlainText> UnsealValue(std::string_view carried, PasswordSeal& protection);

// Seals, in place, every password value of the page not yet sealed (new or changed ones, and
// plain values from an older writer): each then carries its sealed text and is marked `sealed`,
// so that no later save seals it again. Empty values carry no secret and stay as they are. False
// when one cannot be sealed (no `protection`, or it fails); those sealed before it stay sealed.
bool SealPagePasswords(PageRecord& page, PasswordSeal* protection);

// Writes pages as a version-100 file to `out`, in pieces of at most `pieceBytes`, with every value
// as it is carried: password values must have been sealed (SealPagePasswords) or be meant plain. No
// image of the whole file is made; where a header's figures are known only after what follows
// it, they are written again over it at the end (NewFile::WriteAt), at their offset from the
// file's start: `out` is a new, empty file. The first failure of `out` ends the writing and is
// returned.
// `beforePage(index)`, if given, is called just before each page is written and may still change
// it (seal it, say); false from it ends the writing as a failure.
FileDone WriteStore(const std::vector<PageRecord>& pages, NewFile& out,
                    size_t pieceBytes = size_t{1} << 20,
                    const std::function<bool(size_t)>& beforePage = nullptr);

// One page as WritePages takes it: a record to encode, or a page's bytes as they stand in a file
// it was read from, with the entry of exact texts bound to it there (as ReadExactEntry reads it;
// empty for none) and its entry of frames there (as ReadFramesEntry reads it; empty for none),
// each written again for its new place.
struct PageToWrite {
    const PageRecord* record = nullptr;
    std::string_view bytes;
    std::string_view exactEntry;
    std::string_view framesEntry;
    std::optional<uint32_t> bytesSum;  // PageChecksum(bytes), where it is known
    bool lost = false;                 // with `bytes`: its exact texts were lost to damage
};

// Writes `count` pages, each as `pageAt(index)` gives it (asked for more than once), as WriteStore
// writes records: a page given as bytes is copied as it stands, since a page's bytes do not
// depend on where it stands. A part with neither a record nor bytes ends the writing as a
// failure.
FileDone WritePages(size_t count, const std::function<PageToWrite(size_t)>& pageAt, NewFile& out,
                    size_t pieceBytes = size_t{1} << 20);

// Encodes pages as a version-100 file. Password values are sealed through `protection` (null:
// none), except those already marked `sealed`, which are carried unchanged, and empty ones, which
// carry no secret and stay empty. Returns nullopt when a password must be sealed and cannot be,
// unless `plainPasswords`, which then writes it unsealed as older files hold it.
std::optional<std::string> EncodeStore(const std::vector<PageRecord>& pages,
                                       PasswordSeal* protection, bool plainPasswords = false);

}  // namespace ew::store
