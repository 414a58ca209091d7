#include "store/PageStore.h"

#include <algorithm>
#include <cstring>

#include "store/DataFile.h"
#include "store/Sections.h"

namespace ew::store {

namespace {

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr uint32_t kNoEntry = 0xFFFFFFFFu;

// A hash of a URL that every URL equal to it with A-Z folded shares: of each byte with its 0x20
// bit set, eight bytes a step; `scrambled` as the file holds the URL. It only sorts out the pages
// a lookup need not compare.
uint32_t FoldedUrlHash(const char* text, size_t size, bool scrambled) {
    constexpr uint64_t kCase = 0x2020202020202020u;
    uint64_t hash = size * 0x9E3779B97F4A7C15u;
    for (size_t at = 0; at < size; at += 8) {
        uint64_t word = 0;
        const size_t n = std::min<size_t>(8, size - at);
        std::memcpy(&word, text + at, n);
        // The scramble's bytes for positions at..at+7 (never wrapping: `at` is a multiple of 8).
        if (scrambled)
            word ^= (0x0706050403020100u + (at % kScramblePeriod) * 0x0101010101010101u) &
                    (n == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1);
        word |= kCase & (n == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * n)) - 1);
        // One step a word that waits on nothing but an addition and a rotation: the hash of
        // every page's URL is made as the file is walked.
        hash = ((hash << 23) | (hash >> 41)) + word;
    }
    hash *= 0xFF51AFD7ED558CCDu;
    return static_cast<uint32_t>(hash ^ (hash >> 32));
}

// While the layout's reader walks the pages of a file being mirrored, what the store's index
// takes of each page (Index): the hash of its URL, and whether it holds a password value that an
// older writer left plain (a save seals it, so such a page is written anew). Its texts are looked
// at as the file holds them, scrambled; only a type as long as "password" or longer is
// unscrambled.
struct IndexSink : IgnoringSink {
    // The pieces are the store's own bytes, one after the other: a URL cut by a piece's end is
    // shown whole all the same.
    static constexpr bool kContiguous = true;
    std::vector<bool>& plain;
    std::vector<uint32_t>& urls;
    bool here = false;
    uint32_t url = 0;
    std::string_view value;
    IndexSink(std::vector<bool>& plainInto, std::vector<uint32_t>& urlsInto)
        : plain(plainInto), urls(urlsInto) {}

    void PageStart() {
        here = false;
        url = 0;
    }
    void Url(std::string_view scrambled) {
        url = FoldedUrlHash(scrambled.data(), scrambled.size(), true);
    }
    void Value(std::string_view scrambled) { value = scrambled; }
    void Type(std::string_view scrambled) {
        if (scrambled.size() < 8 || value.empty() || here) return;
        // Most types are one of a few words; of eight letters, only "password" is one.
        char word[8];
        layout::Scramble(word, scrambled.data(), sizeof word);
        if (scrambled.size() == 8 ? !IsPasswordType(std::string_view(word, 8))
                                  : !IsPasswordType(Unscrambled(scrambled)))
            return;
        char head[sizeof(kSealPrefix) - 1] = {};
        const size_t n = std::min(value.size(), sizeof head);
        layout::Scramble(head, value.data(), n);
        here = !HasSealPrefix(std::string_view(head, n));
    }
    void PageEnd() {
        plain.push_back(here);
        urls.push_back(url);
    }

    static std::string Unscrambled(std::string_view scrambled) {
        std::string text(scrambled);
        layout::Scramble(text.data(), text.data(), text.size());
        return text;
    }
};

// Of each of the file's `pages`, its entry of frames among the verdict's, or kNoEntry: only an
// entry whose frames' image reads as a complete file of as many pages as it has paths, as
// DecodeFrames takes it. A page whose frames hold a password value an older writer left plain
// is marked in `anew`, to be written anew and sealed.
std::vector<uint32_t> FramesOf(std::string_view bytes, const FileVerdict& file, size_t pages,
                               std::vector<bool>& anew) {
    std::vector<uint32_t> framesOf(pages, kNoEntry);
    anew.resize(pages);
    FramesEntry entry;
    std::vector<bool> framePlain;
    std::vector<uint32_t> frameUrls;
    for (size_t e = 0; e < file.frameEntries.size(); ++e) {
        const ExactEntrySpan& span = file.frameEntries[e];
        if (span.page >= pages ||
            !ReadFramesEntry(bytes.substr(static_cast<size_t>(span.at), span.size), entry))
            continue;
        framePlain.clear();
        frameUrls.clear();
        IndexSink sink(framePlain, frameUrls);
        LayoutReader<IndexSink> reader(sink, entry.image.size());
        reader.Take(entry.image);
        FileVerdict image = reader.Finish();
        BytesInMemory source(entry.image);
        JudgeSections(source, image);
        if (image.status != FileStatus::Complete || image.pages != entry.paths.size()) continue;
        framesOf[span.page] = static_cast<uint32_t>(e);
        if (std::find(framePlain.begin(), framePlain.end(), true) != framePlain.end())
            anew[span.page] = true;
    }
    return framesOf;
}

}  // namespace

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

bool IsPageAt(const PageRecord& record, std::string_view url, std::string_view exactUrl) {
    if (!EqualsIgnoringAsciiCase(record.url, url)) return false;
    // A record with an exact URL was taken from an address with a character the code page
    // lacks; a page without one has none, so the two differ. A record without one may come
    // from a file of an earlier version, which kept no exact texts, and is found by its ANSI URL
    // alone.
    const std::string_view stored = record.ExactUrl();
    // One whose exact texts were lost to damage is not such a record: its URL may stand for
    // any address that differs from it only in characters the code page lacks, so it is found
    // only by an address that has no exact URL either.
    if (stored.empty() && record.exact && record.exact->lost) return exactUrl.empty();
    return stored.empty() || EqualsIgnoringAsciiCase(stored, exactUrl);
}

void PageStore::Mirror(std::string bytes) {
    std::vector<bool> plain;
    std::vector<uint32_t> urls;
    IndexSink sink(plain, urls);
    LayoutReader<IndexSink> reader(sink, bytes.size());
    reader.Take(bytes);
    Index(std::move(bytes), reader.Finish(), std::move(plain), std::move(urls));
}

FileRead PageStore::ReadFrom(Files& files, const std::string& path) {
    constexpr size_t kPieceBytes = size_t{1} << 20;
    // Room for the file as it is now, so that its pieces go one after the other where they stay
    // and are walked as they come, while they are in the processor's cache. A file that grew
    // meanwhile moves the bytes: then they are walked once they are all there.
    std::string bytes;
    const FileStat now = files.Stat(path);
    if (now.Exists()) bytes.reserve(static_cast<size_t>(now.stamp.size));
    std::vector<bool> plain;
    std::vector<uint32_t> urls;
    IndexSink sink(plain, urls);
    LayoutReader<IndexSink> reader(sink);
    bool walking = true;
    FileRead read = files.ReadInPieces(path, kPieceBytes, [&](std::string_view piece) {
        if (bytes.size() + piece.size() > bytes.capacity()) walking = false;
        const size_t at = bytes.size();
        bytes.append(piece);
        if (walking) reader.Take(std::string_view(bytes).substr(at));
    });
    if (!read.Ok()) return read;
    if (walking) {
        Index(std::move(bytes), reader.Finish(), std::move(plain), std::move(urls));
    } else {
        Mirror(std::move(bytes));
    }
    return read;
}

void PageStore::Index(std::string bytes, FileVerdict file, std::vector<bool> anew,
                      std::vector<uint32_t> urls) {
    BytesInMemory source(bytes);
    JudgeSections(source, file);
    const size_t pages = file.status == FileStatus::Newer ? 0 : static_cast<size_t>(file.pages);
    std::vector<uint32_t> entryOf(pages, kNoEntry);
    anew.resize(pages);
    for (size_t e = file.entries.size(); e-- > 0;) {
        const uint32_t page = file.entries[e].page;
        // A page with more than one entry (only a hand-made file has one) is written anew from
        // what they give together.
        if (entryOf[page] != kNoEntry) anew[page] = true;
        entryOf[page] = static_cast<uint32_t>(e);
    }
    std::vector<Slot> slots(pages);
    for (size_t page = 0; page < pages; ++page) slots[page].page = static_cast<uint32_t>(page);
    urls.resize(pages);
    std::vector<uint32_t> framesOf;
    if (!file.frameEntries.empty()) framesOf = FramesOf(bytes, file, pages, anew);
    // Made whole aside first: running out of memory leaves the store as it was.
    bytes_ = std::move(bytes);
    file_ = std::move(file);
    entryOf_ = std::move(entryOf);
    writtenAnew_ = std::move(anew);
    framesOf_ = std::move(framesOf);
    urlHash_ = std::move(urls);
    slots_ = std::move(slots);
    gone_ = added_ = 0;
}

std::string_view PageStore::PageBytes(uint32_t page) const {
    const uint64_t at = file_.PageStart(page);
    return std::string_view(bytes_).substr(static_cast<size_t>(at),
                                           static_cast<size_t>(file_.PageEnd(page) - at));
}

std::string_view PageStore::FramesEntryBytes(uint32_t page) const {
    if (page >= framesOf_.size() || framesOf_[page] == kNoEntry) return {};
    const ExactEntrySpan& span = file_.frameEntries[framesOf_[page]];
    return std::string_view(bytes_).substr(static_cast<size_t>(span.at), span.size);
}

const PageRecord& PageStore::RecordOf(const Slot& slot) const {
    if (slot.record) return *slot.record;
    // Decoded now, with the entries bound to it, in their order.
    size_t next = entryOf_[slot.page];
    const auto exact = [&](ExactEntry& entry) {
        if (next >= file_.entries.size() || file_.entries[next].page != slot.page) return false;
        const ExactEntrySpan& span = file_.entries[next++];
        ByteReader in(std::string_view(bytes_).substr(static_cast<size_t>(span.at), span.size));
        return ReadExactEntry(in, entry);
    };
    std::optional<PageRecord> page =
        DecodePage(PageBytes(slot.page), exact, file_.status == FileStatus::Damaged);
    // The verdict found it whole; only memory can fail here, and that throws.
    if (const std::string_view frames = FramesEntryBytes(slot.page); !frames.empty())
        page->frames = ReadFrames(frames, nullptr);
    slot.record = std::make_unique<PageRecord>(std::move(*page));
    return *slot.record;
}

const PageStore::Slot& PageStore::Live(size_t index) const {
    if (gone_ == 0) return slots_[index];
    for (const Slot& slot : slots_) {
        if (slot.gone) continue;
        if (index-- == 0) return slot;
    }
    return slots_.back();
}

const PageRecord& PageStore::Page(size_t index) const { return RecordOf(Live(index)); }

std::vector<PageRecord> PageStore::Pages() const {
    std::vector<PageRecord> pages;
    pages.reserve(Size());
    for (const Slot& slot : slots_) {
        if (!slot.gone) pages.push_back(RecordOf(slot));
    }
    return pages;
}

bool PageStore::UrlIs(const Slot& slot, std::string_view url) const {
    if (slot.record) return EqualsIgnoringAsciiCase(slot.record->url, url);
    // Read where the file holds it, unscrambled as it is compared: a lookup decodes no page whose
    // URL is not the one asked for.
    const size_t at = static_cast<size_t>(file_.PageStart(slot.page));
    const char* page = bytes_.data() + at;
    const uint32_t title = layout::LoadU32(page);
    const char* urlAt = page + layout::kNumberBytes + title;
    if (layout::LoadU32(urlAt) != url.size()) return false;
    const char* text = urlAt + layout::kNumberBytes;
    for (size_t i = 0; i < url.size(); ++i) {
        const char c = static_cast<char>(text[i] ^ static_cast<char>(i % kScramblePeriod));
        if (FoldAscii(c) != FoldAscii(url[i])) return false;
    }
    return true;
}

bool PageStore::MayBeAt(const Slot& slot, uint32_t urlHash) const {
    return slot.page == kOwn || urlHash_[slot.page] == urlHash;
}

const PageRecord* PageStore::FindPageByUrl(std::string_view url) const {
    const uint32_t hash = FoldedUrlHash(url.data(), url.size(), false);
    for (const Slot& slot : slots_) {
        if (!slot.gone && MayBeAt(slot, hash) && UrlIs(slot, url)) return &RecordOf(slot);
    }
    return nullptr;
}

const PageRecord* PageStore::FindPageByUrl(std::string_view url, std::string_view exactUrl) const {
    const uint32_t hash = FoldedUrlHash(url.data(), url.size(), false);
    for (const Slot& slot : slots_) {
        if (slot.gone || !MayBeAt(slot, hash) || !UrlIs(slot, url)) continue;
        const PageRecord& record = RecordOf(slot);
        if (IsPageAt(record, url, exactUrl)) return &record;
    }
    return nullptr;
}

void PageStore::AppendPage(PageRecord record) {
    Slot slot;
    slot.added = true;
    slot.record = std::make_unique<PageRecord>(std::move(record));
    slots_.push_back(std::move(slot));
    ++added_;
}

void PageStore::RemovePage(const PageRecord& record) {
    // `record` may be one of this store's own (Capture passes what FindPageByUrl returned): its
    // URLs are read only before the record is removed, which frees nothing else. Nothing here
    // allocates but the decoding of a page whose URL is this one, which a lookup did already.
    const std::string_view url = record.url;
    const std::string_view exactUrl = record.ExactUrl();
    const uint32_t hash = FoldedUrlHash(url.data(), url.size(), false);
    for (auto it = slots_.begin(); it != slots_.end(); ++it) {
        if (it->gone || !MayBeAt(*it, hash) || !UrlIs(*it, url)) continue;
        const PageRecord& page = RecordOf(*it);
        if (page.url != url || page.ExactUrl() != exactUrl) continue;
        if (it->added) {
            slots_.erase(it);
            --added_;
        } else {
            it->gone = true;
            ++gone_;
        }
        return;
    }
}

void PageStore::RemoveAllPages() {
    slots_.erase(
        std::remove_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.added; }),
        slots_.end());
    added_ = 0;
    for (Slot& slot : slots_) slot.gone = true;
    gone_ = slots_.size();
}

void PageStore::ReplaceAllPages(std::vector<PageRecord> pages) {
    RemoveAllPages();
    for (PageRecord& page : pages) AppendPage(std::move(page));
}

std::vector<const PageRecord*> PageStore::Added() const {
    std::vector<const PageRecord*> added;
    for (const Slot& slot : slots_) {
        if (slot.added) added.push_back(slot.record.get());
    }
    return added;
}

FileDone PageStore::WriteSlots(NewFile& out, bool committed) const {
    std::vector<const Slot*> written;
    written.reserve(slots_.size());
    for (const Slot& slot : slots_) {
        if (committed ? !slot.added : !slot.gone) written.push_back(&slot);
    }
    return WritePages(
        written.size(),
        [&](size_t index) {
            const Slot& slot = *written[index];
            PageToWrite part;
            if (slot.page == kOwn) {
                part.record = slot.record.get();
                return part;
            }
            // Of a damaged file, every page is written as it was read, exact texts and all: its
            // bytes would carry entries that a file no longer damaged reads otherwise.
            if (file_.status == FileStatus::Damaged || writtenAnew_[slot.page]) {
                part.record = &RecordOf(slot);
                return part;
            }
            part.bytes = PageBytes(slot.page);
            const uint32_t entry = entryOf_[slot.page];
            if (entry != kNoEntry) {
                const ExactEntrySpan& span = file_.entries[entry];
                part.exactEntry =
                    std::string_view(bytes_).substr(static_cast<size_t>(span.at), span.size);
                // Written with its page's checksum just before it.
                if (file_.exactVersion == layout::kExactVersion)
                    part.bytesSum = layout::LoadU32(bytes_.data() + span.at - layout::kNumberBytes);
            }
            part.framesEntry = FramesEntryBytes(slot.page);
            // A frames entry is always written with its page's checksum just before it.
            if (!part.bytesSum && !part.framesEntry.empty())
                part.bytesSum = layout::LoadU32(part.framesEntry.data() - layout::kNumberBytes);
            part.lost = file_.status == FileStatus::Damaged;
            return part;
        },
        out);
}

FileDone PageStore::Write(NewFile& out, PasswordSeal* protection) {
    for (Slot& slot : slots_) {
        if (slot.gone) continue;
        if (slot.page != kOwn && writtenAnew_[slot.page]) {
            // Decoded to be sealed: from now on a record of the store's own.
            RecordOf(slot);
            slot.page = kOwn;
        }
        if (slot.page == kOwn && !SealPagePasswords(*slot.record, protection))
            return FileDone::Failed("a password cannot be sealed");
    }
    return WriteSlots(out, false);
}

FileDone PageStore::WriteCommitted(NewFile& out) const { return WriteSlots(out, true); }

void PageStore::Commit() {
    slots_.erase(std::remove_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.gone; }),
                 slots_.end());
    for (Slot& slot : slots_) slot.added = false;
    gone_ = added_ = 0;
}

}  // namespace ew::store
