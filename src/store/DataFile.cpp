#include "store/DataFile.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "store/PageStore.h"

namespace ew::store {

namespace {

using layout::StoreU32;

// The same step scrambles and unscrambles: each byte of a string is XORed with its position's
// low byte, for the bytes of a string from its position `start` on. `to` may be `from`.
void ScrambleBytes(char* to, const char* from, size_t length, size_t start = 0) {
    static_assert(kScramblePeriod == 256, "a position's pattern byte is its low byte");
    for (size_t i = 0; i < length; ++i)
        to[i] = static_cast<char>(from[i] ^ static_cast<char>((start + i) % kScramblePeriod));
}

// Fills `text` (empty) with `length` bytes of the file unscrambled. A text longer than the
// string's own room goes into a string made at its length, which holds no more than it needs
// (growing the empty one would round its room up to twice the short-string size).
inline void UnscrambleInto(std::string& text, const char* from, size_t length) {
    if (length <= text.capacity()) {
        text.assign(from, length);
    } else {
        text = std::string(from, length);
    }
    ScrambleBytes(text.data(), text.data(), length);
}

// A string's bytes as the file holds them (scrambled) and their length; nullptr when the string
// cannot be read whole (its length field or its bytes run past the end), the reader then back
// where the string began. The length is checked against what is left before anything is made.
inline const char* ReadScrambled(ByteReader& in, uint32_t& length) {
    const size_t start = in.Offset();
    const char* from = in.ReadU32(length) ? in.ReadBytes(length) : nullptr;
    if (!from) in.Rewind(start);
    return from;
}

// Writes `scrambled` unscrambled into a text's room, for Make.
inline auto Unscrambling(std::string_view scrambled) {
    return [scrambled](char* to) { ScrambleBytes(to, scrambled.data(), scrambled.size()); };
}

// Writes the file's bytes to `out` in pieces through one buffer, never made larger than the
// pieces and never zero-filled, so that no image of the whole file is held. Once `out` fails,
// nothing more is handed to it. From StartSum on, the bytes are summed (layout::Crc32) as
// they leave the buffer, a piece at a time.
class PieceWriter {
public:
    PieceWriter(NewFile& out, size_t pieceBytes)
        : out_(out), room_(std::max<size_t>(pieceBytes, 64)), buffer_(new char[room_]) {}

    void U32(uint32_t value) {
        if (room_ - used_ < layout::kNumberBytes) Flush();
        StoreU32(buffer_.get() + used_, value);
        used_ += layout::kNumberBytes;
        written_ += layout::kNumberBytes;
    }
    void String(std::string_view text) {
        U32(static_cast<uint32_t>(text.size()));
        for (size_t at = 0; at < text.size();) {
            if (used_ == room_) Flush();
            const size_t n = std::min(room_ - used_, text.size() - at);
            ScrambleBytes(buffer_.get() + used_, text.data() + at, n, at);
            used_ += n;
            at += n;
        }
        written_ += text.size();
    }
    void Bytes(std::string_view bytes) {
        for (size_t at = 0; at < bytes.size();) {
            if (used_ == room_) Flush();
            const size_t n = std::min(room_ - used_, bytes.size() - at);
            std::memcpy(buffer_.get() + used_, bytes.data() + at, n);
            used_ += n;
            at += n;
        }
        written_ += bytes.size();
    }
    bool Failed() const { return !done_.ok; }
    uint64_t Written() const { return written_; }

    void StartSum() {
        summing_ = true;
        sumFrom_ = used_;
        sum_ = 0;
    }
    // The sum of the bytes written since StartSum.
    uint32_t Sum() {
        SumBuffer();
        return sum_;
    }
    // The same, and the bytes after it are not summed.
    uint32_t EndSum() {
        SumBuffer();
        summing_ = false;
        return sum_;
    }

    // Writes the rest and then `bytes` over the file's bytes from `offset` on.
    FileDone Finish(uint64_t offset = 0, std::string_view bytes = {}) {
        Flush();
        if (done_.ok && !bytes.empty()) done_ = out_.WriteAt(offset, bytes);
        return done_;
    }

private:
    void SumBuffer() {
        if (!summing_) return;
        sum_ = layout::Crc32(std::string_view(buffer_.get() + sumFrom_, used_ - sumFrom_), sum_);
        sumFrom_ = used_;
    }
    void Flush() {
        SumBuffer();
        if (used_ > 0 && done_.ok) done_ = out_.Write(std::string_view(buffer_.get(), used_));
        used_ = sumFrom_ = 0;
    }

    NewFile& out_;
    const size_t room_;
    std::unique_ptr<char[]> buffer_;
    size_t used_ = 0;
    uint64_t written_ = 0;
    bool summing_ = false;
    size_t sumFrom_ = 0;  // where in the buffer the bytes not yet summed begin
    uint32_t sum_ = 0;
    FileDone done_;
};

}  // namespace

// Above 0 while the frames' image of an entry is being decoded (DecodeFrames).
static thread_local int g_framesImageDepth = 0;

// Builds records from what the reader meets: each page aside until it is whole, each field's
// text unscrambled straight into its page (the title and URL once the page's block is made).
class PieceDecoder::Sink {
public:
    static constexpr bool kTexts = true;
    static constexpr bool kContiguous = false;

    Sink(PasswordSeal* protection, std::vector<PageRecord>& pages)
        : protection_(protection), pages_(pages) {}
    Sink(PasswordSeal* protection, std::vector<PageRecord>& pages,
         std::function<void(PageRecord&)> take, ExactFor exact)
        : protection_(protection),
          pages_(pages),
          take_(std::move(take)),
          exact_(std::move(exact)) {}

    void Version(uint32_t) {}
    void PageCount(uint32_t count, uint64_t bytesLeft) {
        if (take_) return;
        // What is reserved is bounded by what the rest of the file could hold, so that a count
        // it cannot fill costs nothing.
        pages_.reserve(
            static_cast<size_t>(std::min<uint64_t>(count, bytesLeft / layout::kMinPageBytes)));
    }
    void PageStart() {
        page_ = PageRecord();
        typesAhead_.clear();
    }
    // The title and URL come before the field count, which tells the room of the page's block:
    // they are set aside as the file carries them until that block is made.
    void Title(std::string_view scrambled) { title_.assign(scrambled.data(), scrambled.size()); }
    void Url(std::string_view scrambled) { url_.assign(scrambled.data(), scrambled.size()); }
    // Asked of the texts ahead, in order. Most types are one of the few that forms have, kept
    // once for all pages: each type is looked up here, as the file carries it, and the answer
    // kept for Type, so that it is looked up once.
    size_t TextRoom(std::string_view scrambled, bool type) {
        if (type) {
            const Text known = Fields::KnownScrambledType(scrambled);
            typesAhead_.push_back(known);
            if (!known.empty()) return 0;
        }
        return Fields::TextRoom(scrambled.size());
    }
    void FieldCount(uint32_t count, uint64_t bytesLeft, uint64_t textBytesAhead) {
        // The page's records and all its texts in one block: the fields' texts are counted ahead.
        page_.fields.reserve(
            static_cast<size_t>(std::min<uint64_t>(count, bytesLeft / layout::kMinFieldBytes)),
            static_cast<size_t>(textBytesAhead) + Fields::TextRoom(title_.size()) +
                Fields::TextRoom(url_.size()));
        page_.title.Make(title_.size(), Unscrambling(title_));
        page_.url.Make(url_.size(), Unscrambling(url_));
    }
    void Key(std::string_view scrambled) {
        field_ = &page_.fields.emplace_back();
        field_->key = Unscrambled(scrambled);
    }
    void Value(std::string_view scrambled) { field_->value = Unscrambled(scrambled); }
    void Type(std::string_view scrambled) {
        const size_t field = page_.fields.size() - 1;
        const Text known =
            field < typesAhead_.size() ? typesAhead_[field] : Fields::KnownScrambledType(scrambled);
        field_->type = known.empty() ? Unscrambled(scrambled) : known;
    }
    void Checked(uint32_t checked) {
        field_->checked = static_cast<int32_t>(checked);
        if (HasSealPrefix(field_->value) && IsPasswordType(field_->type)) Unseal(*field_);
    }
    void PageEnd() {
        const size_t index = ended_++;
        if (!take_) {
            pages_.push_back(std::move(page_));
            return;
        }
        if (exact_) {
            ExactEntry entry;
            while (exact_(static_cast<uint32_t>(index), entry)) Bind(page_, index, entry);
        }
        carried_.clear();
        take_(page_);
    }

    // The verdict's entries of exact texts, read from `file` and applied to the pages kept; a
    // decoder that hands its pages on has its entries from its ExactFor. In a damaged file, a
    // page left without any may have lost them.
    void ApplyEntries(ByteSource& file, const FileVerdict& verdict) {
        ExactEntry entry;
        for (const ExactEntrySpan& span : verdict.entries) {
            if (span.page >= pages_.size()) continue;
            ByteReader in(file.Read(span.at, span.size));
            if (ReadExactEntry(in, entry)) Bind(pages_[span.page], span.page, entry);
        }
        for (const ExactEntrySpan& span : verdict.frameEntries) {
            // A frame's record has no frames: an image that holds a section of frames is read
            // without them, so that no file can nest images to any depth.
            if (g_framesImageDepth > 0) break;
            if (span.page >= pages_.size()) continue;
            const std::string bytes(file.Read(span.at, span.size));
            if (auto frames = ReadFrames(bytes, protection_))
                pages_[span.page].frames = std::move(frames);
        }
        if (verdict.status != FileStatus::Damaged) return;
        for (PageRecord& page : pages_) {
            if (page.exact) continue;
            auto lost = std::make_shared<ExactTexts>();
            lost->lost = true;
            page.exact = std::move(lost);
        }
    }

    // An entry of the exact texts, applied only where it stands for the page's texts as they are:
    // each exact text only where the checksum of the ANSI text it was written with is that of the
    // ANSI text now there.
    void Bind(PageRecord& page, size_t index, ExactEntry& entry) {
        auto bound = [](const ExactEntry::Text& exact, std::string_view ansi) {
            return exact.present && !exact.text.empty() && exact.binding == layout::Crc32(ansi);
        };
        auto texts = std::make_shared<ExactTexts>();
        texts->lost = entry.lost;
        // The fields and their texts in one go each.
        size_t textBytes = 0;
        for (const ExactEntry::Field& field : entry.fields) {
            textBytes += ExactFields::TextRoom(field.key.text.size()) +
                         ExactFields::TextRoom(field.type.text.size()) +
                         ExactFields::TextRoom(field.value.text.size());
        }
        texts->fields.reserve(entry.fields.size(), textBytes);
        if (bound(entry.title, page.title)) texts->title = std::move(entry.title.text);
        if (bound(entry.url, page.url)) texts->url = std::move(entry.url.text);
        for (ExactEntry::Field& field : entry.fields) {
            if (field.field >= page.fields.size()) continue;
            if (!texts->fields.empty() && texts->fields.back().field >= field.field) continue;
            const FieldRecord& record = page.fields[field.field];
            const bool keyBound = bound(field.key, record.key);
            const bool typeBound = bound(field.type, record.type);
            const auto carried = carried_.find({index, field.field});
            const bool valueBound = carried != carried_.end()
                                        ? field.value.present && !field.value.text.empty() &&
                                              field.value.binding == carried->second
                                        : bound(field.value, record.value);
            if (!keyBound && !typeBound && !valueBound) continue;
            ExactField& exact = texts->fields.emplace_back(field.field);
            if (keyBound) exact.key = texts->fields.Keep(field.key.text);
            if (typeBound) exact.type = texts->fields.Keep(field.type.text);
            if (!valueBound) continue;
            exact.valueSealed = field.valueSealed;
            // Asked to (the tool's dump), a sealed one is unsealed here as its field's is.
            std::optional<PlainText> plain;
            if (exact.valueSealed && !record.sealed && protection_)
                plain = UnsealValue(field.value.text, *protection_);
            if (plain) exact.valueSealed = false;
            exact.value =
                texts->fields.Keep(plain ? plain->View() : std::string_view(field.value.text));
        }
        if (!texts->Empty()) page.exact = std::move(texts);
    }

private:
    Text Unscrambled(std::string_view scrambled) {
        return page_.fields.Make(scrambled.size(), Unscrambling(scrambled));
    }

    // A password value with the seal prefix keeps its carried text whole, so that a save writes
    // it back as it came and only a restore that writes it into a page unseals it. Asked to
    // (the tool's dump), it is unsealed here when this machine can. A value without the prefix
    // was stored plain by an older writer and is taken as it is.
    void Unseal(FieldRecord& field) {
        std::optional<PlainText> plain;
        if (protection_) plain = UnsealValue(field.value, *protection_);
        if (plain) {
            // The exact value, if any, stands for the carried text: its checksum is kept.
            carried_[{ended_, page_.fields.size() - 1}] = layout::Crc32(field.value);
            field.value = page_.fields.Keep(*plain);
        } else {
            field.sealed = true;
        }
    }

    PasswordSeal* protection_;
    std::vector<PageRecord>& pages_;
    PageRecord page_;
    std::string title_, url_;  // the page's, scrambled
    FieldRecord* field_ = nullptr;
    // The types of the page's fields that TextRoom looked up, by field.
    std::vector<Text> typesAhead_;
    size_t ended_ = 0;  // the pages whole so far
    // Of each value unsealed here (page, field): the checksum of its carried text.
    std::map<std::pair<size_t, size_t>, uint32_t> carried_;
    // For a decoder that hands its pages on.
    std::function<void(PageRecord&)> take_;
    ExactFor exact_;
};

PieceDecoder::PieceDecoder(PasswordSeal* protection, uint64_t totalBytes)
    : sink_(std::make_unique<Sink>(protection, pages_)),
      reader_(std::make_unique<LayoutReader<Sink>>(*sink_, totalBytes)) {}

PieceDecoder::PieceDecoder(PasswordSeal* protection, uint64_t totalBytes,
                           std::function<void(PageRecord&)> take, ExactFor exact)
    : sink_(std::make_unique<Sink>(protection, pages_, std::move(take), std::move(exact))),
      reader_(std::make_unique<LayoutReader<Sink>>(*sink_, totalBytes)) {}

PieceDecoder::~PieceDecoder() = default;

void PieceDecoder::Take(std::string_view piece) { reader_->Take(piece); }

void PieceDecoder::ApplyExact(PageRecord& page, uint32_t index, ExactEntry& entry) {
    sink_->Bind(page, index, entry);
}

std::optional<PageRecord> DecodePage(std::string_view pageBytes,
                                     const std::function<bool(ExactEntry& entry)>& exact,
                                     bool lost) {
    char header[2 * layout::kNumberBytes];
    layout::StoreU32(header, kFormatVersion);
    layout::StoreU32(header + layout::kNumberBytes, 1);
    PieceDecoder decoder(nullptr, sizeof header + pageBytes.size());
    decoder.Take(std::string_view(header, sizeof header));
    decoder.Take(pageBytes);
    DecodeResult read = decoder.Finish();
    if (read.pages.size() != 1 || read.verdict.pagesEnd != sizeof header + pageBytes.size())
        return std::nullopt;
    PageRecord& page = read.pages[0];
    ExactEntry entry;
    while (exact && exact(entry)) decoder.ApplyExact(page, 0, entry);
    if (lost && !page.exact) {
        auto none = std::make_shared<ExactTexts>();
        none->lost = true;
        page.exact = std::move(none);
    }
    return std::move(page);
}

DecodeResult PieceDecoder::Finish(ByteSource* file) {
    DecodeResult result;
    result.verdict = reader_->Finish();
    FileVerdict& verdict = result.verdict;
    if (file) {
        JudgeSections(*file, verdict);
        sink_->ApplyEntries(*file, verdict);
    }
    result.pages = std::move(pages_);
    return result;
}

namespace {

// Reads an entry of the exact texts item by item, never past its end.
class BodyReader {
public:
    explicit BodyReader(ByteReader& in) : in_(in) {}
    bool Number(uint32_t& value) { return in_.ReadU32(value); }
    bool Text(ExactEntry::Text& text) {
        text.present = true;
        return in_.ReadU32(text.binding) && UnscrambleString(in_, text.text);
    }
    bool AtEnd() const { return in_.Remaining() == 0; }
    size_t Remaining() const { return in_.Remaining(); }

private:
    ByteReader& in_;
};

}  // namespace

namespace {

// Empties a text for the next entry, keeping its room.
void Clear(ExactEntry::Text& text) {
    text.present = false;
    text.binding = 0;
    text.text.clear();
}

// Reads one entry into `entry`, whose texts' room is used again: a reader that takes one entry
// after the other into the same one allocates only for a text longer than any before it.
bool ReadEntry(BodyReader& in, ExactEntry& entry) {
    uint32_t flags = 0;
    uint32_t fields = 0;
    Clear(entry.title);
    Clear(entry.url);
    size_t used = 0;
    const auto read = [&] {
        if (!in.Number(entry.page) || !in.Number(flags)) return false;
        entry.lost = (flags & layout::kExactLost) != 0;
        if ((flags & layout::kExactTitle) && !in.Text(entry.title)) return false;
        if ((flags & layout::kExactUrl) && !in.Text(entry.url)) return false;
        if (!in.Number(fields)) return false;
        // Each field entry takes at least its index and its flags.
        entry.fields.reserve(std::min<size_t>(fields, in.Remaining() / 8));
        for (uint32_t f = 0; f < fields; ++f) {
            if (used == entry.fields.size()) entry.fields.emplace_back();
            ExactEntry::Field& field = entry.fields[used++];
            Clear(field.key);
            Clear(field.type);
            Clear(field.value);
            uint32_t which = 0;
            if (!in.Number(field.field) || !in.Number(which)) return false;
            if ((which & layout::kExactKey) && !in.Text(field.key)) return false;
            if ((which & layout::kExactType) && !in.Text(field.type)) return false;
            if ((which & layout::kExactValue) && !in.Text(field.value)) return false;
            field.valueSealed = (which & layout::kExactValueSealed) != 0;
        }
        return true;
    };
    const bool whole = read();
    entry.fields.resize(used);
    return whole;
}

}  // namespace

bool ReadFramesEntry(std::string_view bytes, FramesEntry& entry) {
    ByteReader in(bytes);
    uint32_t count = 0;
    uint32_t imageSize = 0;
    if (!in.ReadU32(entry.page) || !in.ReadU32(count)) return false;
    // Each path takes at least its length: a count the rest cannot hold is no entry, and the
    // paths are kept as they are read, never room made for a count first.
    if (count > in.Remaining() / layout::kNumberBytes) return false;
    entry.paths.clear();
    std::string path;
    for (uint32_t i = 0; i < count; ++i) {
        if (!UnscrambleString(in, path)) return false;
        entry.paths.push_back(path);
    }
    if (!in.ReadU32(imageSize) || imageSize != in.Remaining()) return false;
    entry.image = bytes.substr(in.Offset());
    return true;
}

std::optional<PageFrames> DecodeFrames(const FramesEntry& entry, PasswordSeal* protection) {
    struct Nested {
        Nested() { ++g_framesImageDepth; }
        ~Nested() { --g_framesImageDepth; }
    } nested;
    DecodeResult image = DecodeStore(entry.image, protection);
    if (image.verdict.status != FileStatus::Complete || image.pages.size() != entry.paths.size())
        return std::nullopt;
    PageFrames frames;
    frames.reserve(image.pages.size());
    for (size_t i = 0; i < image.pages.size(); ++i)
        frames.push_back(FrameRecord{entry.paths[i], std::move(image.pages[i])});
    return frames;
}

std::shared_ptr<const PageFrames> ReadFrames(std::string_view entryBytes,
                                             PasswordSeal* protection) {
    FramesEntry entry;
    if (!ReadFramesEntry(entryBytes, entry)) return nullptr;
    std::optional<PageFrames> frames = DecodeFrames(entry, protection);
    if (!frames) return nullptr;
    return std::make_shared<const PageFrames>(std::move(*frames));
}

bool ReadExactEntry(ByteReader& in, ExactEntry& entry) {
    const size_t start = in.Offset();
    BodyReader body(in);
    if (ReadEntry(body, entry)) return true;
    in.Rewind(start);
    return false;
}

void layout::Scramble(char* to, const char* from, size_t length) {
    ScrambleBytes(to, from, length);
}

std::string TrailingBytesDamage(uint64_t bytes) {
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") + " after the last page";
}

std::string ItemDamage(const char* item, uint64_t field, uint64_t page, const std::string& why) {
    std::string where = item;
    if (field != 0) where += " of field " + std::to_string(field);
    if (page != 0) where += " of page " + std::to_string(page);
    return where + why;
}

bool IsPasswordType(std::string_view type) {
    // Pages report the type as written in their markup; the browser itself ignores letter case
    // and the blanks around it, and so must the seal. Asked of every field on every save: most
    // types are told apart by their length alone.
    if (type.size() < 8) return false;
    if (type.size() == 8)
        return (type[0] | 0x20) == 'p' && EqualsIgnoringAsciiCase(type, "password");
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    size_t first = 0;
    size_t last = type.size();
    while (first < last && blank(type[first])) ++first;
    while (last > first && blank(type[last - 1])) --last;
    return last - first == 8 && EqualsIgnoringAsciiCase(type.substr(first, 8), "password");
}

bool UnscrambleString(ByteReader& in, std::string& text) {
    text.clear();
    uint32_t length = 0;
    const char* from = ReadScrambled(in, length);
    if (!from) return false;
    UnscrambleInto(text, from, length);
    return true;
}

DecodeResult DecodeStore(std::string_view bytes, PasswordSeal* protection) {
    PieceDecoder decoder(protection, bytes.size());
    decoder.Take(bytes);
    BytesInMemory file(bytes);
    return decoder.Finish(&file);
}

std::optional<PlainText> UnsealValue(std::string_view carried, PasswordSeal& protection) {
    if (!HasSealPrefix(carried)) return std::nullopt;
    return protection.Unseal(carried.substr(kSealPrefixText.size()));
}

namespace {

// An empty password carries no secret and stays empty, which any reader takes as a plain value;
// every other password value not yet sealed must be.
bool MustBeSealed(const FieldRecord& field) {
    // The type first: most fields' types are one of the few kept for all pages, whose bytes are
    // at hand, while a value's bytes are wherever its page keeps them.
    return !field.sealed && IsPasswordType(field.type) && !field.value.empty();
}

std::optional<std::string> SealText(std::string_view plain, PasswordSeal* protection) {
    std::optional<std::string> blob;
    if (protection) blob = protection->Seal(plain);
    if (!blob) return std::nullopt;
    blob->insert(0, kSealPrefixText);
    return blob;
}

}  // namespace

namespace {

// A password's exact value not yet sealed: sealed as its ANSI value is (never in the clear).
bool ExactMustBeSealed(const ExactField& exact, const FieldRecord& field) {
    return !exact.valueSealed && !exact.value.empty() && IsPasswordType(field.type);
}

// The page's exact texts with every password value sealed; false when one cannot be.
bool SealExactPasswords(PageRecord& page, PasswordSeal* protection) {
    if (!page.exact) return true;
    std::shared_ptr<ExactTexts> sealed;
    for (size_t i = 0; i < page.exact->fields.size(); ++i) {
        const ExactField& exact = page.exact->fields[i];
        if (exact.field >= page.fields.size() ||
            !ExactMustBeSealed(exact, page.fields[exact.field]))
            continue;
        std::optional<std::string> carried = SealText(exact.value, protection);
        if (!carried) return false;
        if (!sealed) sealed = std::make_shared<ExactTexts>(*page.exact);
        const Text plain = sealed->fields[i].value;
        sealed->fields[i].value = sealed->fields.Keep(*carried);
        sealed->fields[i].valueSealed = true;
        sealed->fields.Wipe(plain);
    }
    if (sealed) page.exact = std::move(sealed);
    return true;
}

bool HasEntry(const PageRecord& page) { return page.exact && !page.exact->Empty(); }
bool HasFrames(const PageRecord& page) { return page.frames && !page.frames->empty(); }

// The entry of the exact texts of `page`, the `index`-th: each text follows the checksum of the
// ANSI text it stands for.
void WriteEntry(const PageRecord& page, size_t index, PieceWriter& out) {
    auto text = [&out](std::string_view ansi, std::string_view exact) {
        out.U32(layout::Crc32(ansi));
        out.String(exact);
    };
    const ExactTexts& exact = *page.exact;
    out.U32(static_cast<uint32_t>(index));
    out.U32((exact.title.empty() ? 0 : layout::kExactTitle) |
            (exact.url.empty() ? 0 : layout::kExactUrl) | (exact.lost ? layout::kExactLost : 0));
    if (!exact.title.empty()) text(page.title, exact.title);
    if (!exact.url.empty()) text(page.url, exact.url);
    uint32_t fields = 0;
    for (const ExactField& f : exact.fields) fields += f.field < page.fields.size() ? 1 : 0;
    out.U32(fields);
    for (const ExactField& f : exact.fields) {
        if (f.field >= page.fields.size()) continue;
        const FieldRecord& field = page.fields[f.field];
        out.U32(f.field);
        out.U32((f.key.empty() ? 0 : layout::kExactKey) |
                (f.type.empty() ? 0 : layout::kExactType) |
                (f.value.empty() ? 0 : layout::kExactValue) |
                (f.valueSealed ? layout::kExactValueSealed : 0));
        if (!f.key.empty()) text(field.key, f.key);
        if (!f.type.empty()) text(field.type, f.type);
        if (!f.value.empty()) text(field.value, f.value);
    }
}

// Whether a page to write has an entry of exact texts.
bool HasEntry(const PageToWrite& page) {
    return page.record ? HasEntry(*page.record) : (!page.exactEntry.empty() || page.lost);
}

// The body of the section of exact texts: one entry for each page that has exact texts, each
// with its size and sum and the checksum of its page's bytes (`pageSums`, by page, as written).
void WriteEntries(size_t count, const std::function<PageToWrite(size_t)>& pageAt,
                  const std::vector<uint32_t>& pageSums, PieceWriter& out) {
    uint32_t entries = 0;
    for (size_t index = 0; index < count; ++index) entries += HasEntry(pageAt(index)) ? 1 : 0;
    out.U32(entries);
    // Each entry is made whole first, its size and sum going before it: through one writer for
    // all of them.
    std::string content;
    StringFile into(content);
    PieceWriter entry(into, 4096);
    for (size_t index = 0; index < count; ++index) {
        const PageToWrite page = pageAt(index);
        if (!HasEntry(page)) continue;
        content.clear();
        entry.U32(pageSums[index]);
        if (page.record) {
            WriteEntry(*page.record, index, entry);
        } else if (!page.exactEntry.empty()) {
            // As it stands, but for the page's place, which is this one now.
            entry.U32(static_cast<uint32_t>(index));
            entry.Bytes(page.exactEntry.substr(layout::kNumberBytes));
        } else {
            entry.U32(static_cast<uint32_t>(index));
            entry.U32(layout::kExactLost);
            entry.U32(0);
        }
        entry.Finish();
        out.U32(static_cast<uint32_t>(content.size()));
        out.U32(layout::Crc32(content));
        out.Bytes(content);
    }
}

bool SealPage(PageRecord& page, PasswordSeal* protection, bool plainWhenUnsealable);

// The frames' passwords sealed as the page's are; the frames are never changed once made, so a
// page with one to seal gets sealed copies.
bool SealFramePasswords(PageRecord& page, PasswordSeal* protection, bool plainWhenUnsealable) {
    if (!page.frames) return true;
    std::shared_ptr<PageFrames> sealed;
    for (size_t i = 0; i < page.frames->size(); ++i) {
        const PageRecord& frame = (*page.frames)[i].page;
        bool unsealed = std::any_of(frame.fields.begin(), frame.fields.end(), MustBeSealed);
        if (!unsealed && frame.exact) {
            for (const ExactField& exact : frame.exact->fields)
                unsealed = unsealed || (exact.field < frame.fields.size() &&
                                        ExactMustBeSealed(exact, frame.fields[exact.field]));
        }
        if (!unsealed) continue;
        if (!sealed) sealed = std::make_shared<PageFrames>(*page.frames);
        if (!SealPage((*sealed)[i].page, protection, plainWhenUnsealable)) return false;
    }
    if (sealed) page.frames = std::move(sealed);
    return true;
}

// Whether a page to write has an entry of frames.
bool HasFrames(const PageToWrite& page) {
    return page.record ? HasFrames(*page.record) : !page.framesEntry.empty();
}

// The body of the section of frames: one entry for each page that has frames, framed and bound
// as the entries of exact texts are; the frames' pages go as a data file of their own, already
// sealed as their page is. A page given as bytes keeps its entry as it stands, but for its place.
bool WriteFrameEntries(size_t count, const std::function<PageToWrite(size_t)>& pageAt,
                       const std::vector<uint32_t>& pageSums, PieceWriter& out) {
    uint32_t entries = 0;
    for (size_t index = 0; index < count; ++index) entries += HasFrames(pageAt(index)) ? 1 : 0;
    out.U32(entries);
    std::string content;
    std::string image;
    std::vector<PageRecord> framePages;
    for (size_t index = 0; index < count; ++index) {
        const PageToWrite page = pageAt(index);
        if (!HasFrames(page)) continue;
        content.clear();
        StringFile into(content);
        PieceWriter entry(into, 4096);
        entry.U32(pageSums[index]);
        entry.U32(static_cast<uint32_t>(index));
        if (page.record) {
            const PageFrames& frames = *page.record->frames;
            framePages.clear();
            for (const FrameRecord& frame : frames) framePages.push_back(frame.page);
            image.clear();
            StringFile imageFile(image);
            if (!WriteStore(framePages, imageFile, 4096)) return false;
            entry.U32(static_cast<uint32_t>(frames.size()));
            for (const FrameRecord& frame : frames) entry.String(frame.path);
            entry.U32(static_cast<uint32_t>(image.size()));
            entry.Bytes(image);
        } else {
            entry.Bytes(page.framesEntry.substr(layout::kNumberBytes));
        }
        if (!entry.Finish()) return false;
        out.U32(static_cast<uint32_t>(content.size()));
        out.U32(layout::Crc32(content));
        out.Bytes(content);
    }
    return true;
}

// Writes a section: its mark and version, then its body by `body`, and its header's figures
// over it once the body is known; false when the body could not be made.
bool WriteSection(PieceWriter& file, const char (&mark)[layout::kNumberBytes], uint32_t version,
                  const std::function<bool()>& body,
                  std::vector<std::pair<uint64_t, std::string>>& figures) {
    file.Bytes(std::string_view(mark, layout::kNumberBytes));
    file.U32(version);
    const uint64_t figuresAt = file.Written();
    file.U32(0);
    file.U32(0);
    const uint64_t bodyStart = file.Written();
    file.StartSum();
    if (!body()) return false;
    char bytes[2 * layout::kNumberBytes];
    StoreU32(bytes, static_cast<uint32_t>(file.Written() - bodyStart));
    StoreU32(bytes + layout::kNumberBytes, file.EndSum());
    figures.emplace_back(figuresAt, std::string(bytes, sizeof bytes));
    return true;
}

// Seals the page's password values not yet sealed, ANSI and exact ones alike; one that cannot be
// is left plain when `plainWhenUnsealable`, and otherwise fails the page.
bool SealPage(PageRecord& page, PasswordSeal* protection, bool plainWhenUnsealable) {
    for (FieldRecord& field : page.fields) {
        if (!MustBeSealed(field)) continue;
        std::optional<std::string> sealed = SealText(field.value, protection);
        if (!sealed) {
            if (plainWhenUnsealable) continue;
            return false;
        }
        // The plain bytes are zeroed where they were kept: the sealed form takes their place.
        const Text plain = field.value;
        field.value = page.fields.Keep(*sealed);
        field.sealed = true;
        page.fields.Wipe(plain);
    }
    if (!SealExactPasswords(page, protection) && !plainWhenUnsealable) return false;
    return SealFramePasswords(page, protection, plainWhenUnsealable);
}

bool Seal(std::vector<PageRecord>& pages, PasswordSeal* protection, bool plainWhenUnsealable) {
    for (PageRecord& page : pages) {
        if (!SealPage(page, protection, plainWhenUnsealable)) return false;
    }
    return true;
}

}  // namespace

bool SealPagePasswords(PageRecord& page, PasswordSeal* protection) {
    return SealPage(page, protection, false);
}

FileDone WritePages(size_t count, const std::function<PageToWrite(size_t)>& pageAt, NewFile& out,
                    size_t pieceBytes) {
    PieceWriter file(out, pieceBytes);
    file.U32(kFormatVersion);
    file.U32(static_cast<uint32_t>(count));
    bool exact = false;
    bool frames = false;
    // Of each page with exact texts or frames, the checksum of its bytes, which binds its entry to
    // it.
    std::vector<uint32_t> pageSums;
    for (size_t index = 0; index < count; ++index) {
        if (file.Failed()) break;
        const PageToWrite part = pageAt(index);
        if (!part.record && !part.bytes.data())
            return FileDone::Failed("a page could not be made ready");
        const bool exactEntry = HasEntry(part);
        const bool framesEntry = HasFrames(part);
        const bool entry = exactEntry || framesEntry;
        if (entry) {
            pageSums.resize(count);
            exact = exact || exactEntry;
            frames = frames || framesEntry;
        }
        if (!part.record) {
            // As it stands in the file it was read from: its bytes do not depend on its place.
            if (entry) pageSums[index] = part.bytesSum ? *part.bytesSum : PageChecksum(part.bytes);
            file.Bytes(part.bytes);
            continue;
        }
        const PageRecord& page = *part.record;
        if (entry) file.StartSum();
        file.String(page.title);
        file.String(page.url);
        file.U32(static_cast<uint32_t>(page.fields.size()));
        for (const FieldRecord& field : page.fields) {
            file.String(field.key);
            file.String(field.value);
            file.String(field.type);
            file.U32(static_cast<uint32_t>(field.checked));
        }
        if (entry) pageSums[index] = file.EndSum();
    }
    // A store whose texts all fit the code page and that has no frames writes no section: the
    // file is the pages alone, byte for byte the file of version 100 that readers of the pages
    // alone know.
    if ((!exact && !frames) || file.Failed()) return file.Finish();
    // Each section's header gives its body's length and sum, known once the body is written: it
    // goes in first with both at 0 and is written again at the end, so that the body is made
    // only once and never held whole.
    std::vector<std::pair<uint64_t, std::string>> figures;
    if (exact) {
        WriteSection(
            file, layout::kExactMark, layout::kExactVersion,
            [&] {
                WriteEntries(count, pageAt, pageSums, file);
                return true;
            },
            figures);
    }
    if (frames && !WriteSection(
                      file, layout::kFramesMark, layout::kFramesVersion,
                      [&] { return WriteFrameEntries(count, pageAt, pageSums, file); }, figures))
        return FileDone::Failed("the frames could not be written");
    FileDone done = file.Finish();
    for (const auto& [at, bytes] : figures) {
        if (!done) break;
        done = out.WriteAt(at, bytes);
    }
    return done;
}

FileDone WriteStore(const std::vector<PageRecord>& pages, NewFile& out, size_t pieceBytes,
                    const std::function<bool(size_t)>& beforePage) {
    size_t ready = 0;  // the pages made ready so far
    return WritePages(
        pages.size(),
        [&](size_t index) {
            PageToWrite part;
            // Asked for again for the exact texts: each page is made ready once.
            if (index >= ready) {
                if (beforePage && !beforePage(index)) return part;
                ready = index + 1;
            }
            part.record = &pages[index];
            return part;
        },
        out, pieceBytes);
}

std::optional<std::string> EncodeStore(const std::vector<PageRecord>& pages,
                                       PasswordSeal* protection, bool plainPasswords) {
    // Sealed in a copy: the pages given stay as they are.
    std::vector<PageRecord> sealed = pages;
    if (!Seal(sealed, protection, plainPasswords)) return std::nullopt;
    std::string image;
    StringFile file(image);
    if (!WriteStore(sealed, file, size_t{1} << 16)) return std::nullopt;
    return image;
}

}  // namespace ew::store
