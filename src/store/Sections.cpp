#include "store/Sections.h"

#include <algorithm>
#include <cstring>

#include "store/DataFile.h"

namespace ew::store {

namespace {

using layout::LoadU32;

// A body is summed through windows of this size, so that a large one is never held whole.
constexpr size_t kSumWindow = size_t{1} << 20;

bool IsMark(std::string_view head) {
    for (size_t i = 0; i < layout::kNumberBytes; ++i) {
        const char c = head[i];
        if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    }
    return true;
}

uint32_t SumOf(ByteSource& file, uint64_t at, uint64_t size) {
    uint32_t sum = 0;
    for (uint64_t done = 0; done < size;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(kSumWindow, size - done));
        const std::string_view window = file.Read(at + done, n);
        if (window.size() != n) return ~layout::Crc32(window, sum);
        sum = layout::Crc32(window, sum);
        done += n;
    }
    return sum;
}

// One section's header, as read at `at`.
struct Frame {
    uint64_t at = 0;
    bool exactMark = false;
    bool framesMark = false;
    uint32_t version = 0;
    uint64_t body = 0;  // where the body starts
    uint64_t size = 0;
    uint32_t sum = 0;
};

enum class Framing { Whole, CutShort, NoFrame };

// Reads the header at `at`; whether a section's header lies there and its body fits the file.
Framing ReadFrame(ByteSource& file, uint64_t at, Frame& frame) {
    const uint64_t left = file.Size() - at;
    if (left < layout::kSectionHeaderBytes) return Framing::NoFrame;
    const std::string_view head = file.Read(at, layout::kSectionHeaderBytes);
    if (head.size() < layout::kSectionHeaderBytes || !IsMark(head)) return Framing::NoFrame;
    frame.at = at;
    frame.exactMark = std::memcmp(head.data(), layout::kExactMark, layout::kNumberBytes) == 0;
    frame.framesMark = std::memcmp(head.data(), layout::kFramesMark, layout::kNumberBytes) == 0;
    frame.version = LoadU32(head.data() + layout::kNumberBytes);
    frame.size = LoadU32(head.data() + 2 * layout::kNumberBytes);
    frame.sum = LoadU32(head.data() + 3 * layout::kNumberBytes);
    frame.body = at + layout::kSectionHeaderBytes;
    return frame.size <= left - layout::kSectionHeaderBytes ? Framing::Whole : Framing::CutShort;
}

// The first damage found is the file's.
void Damage(FileVerdict& verdict, uint64_t at, std::string why) {
    if (verdict.status != FileStatus::Complete) return;
    verdict.status = FileStatus::Damaged;
    verdict.damageOffset = static_cast<size_t>(at);
    verdict.damage = std::move(why);
}

std::string BytesAfter(uint64_t bytes, const char* what) {
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes") + " after the " + what;
}

void DamagedExact(FileVerdict& verdict, const Frame& frame) {
    verdict.exact = ExactState::Damaged;
    Damage(verdict, frame.at, kAdditionDamaged);
}

// The entries of a version-1 body, bound all together to the pages by their count and end.
void JudgeBoundByCount(ByteSource& file, const Frame& frame, bool sums, FileVerdict& verdict) {
    if (frame.size < layout::kExactBindingBytes) {
        verdict.exact = ExactState::Damaged;
        Damage(verdict, frame.at, "the addition after the last page is cut short");
        return;
    }
    if (!sums) return DamagedExact(verdict, frame);
    const std::string body(file.Read(frame.body, static_cast<size_t>(frame.size)));
    const uint64_t pagesEnd =
        uint64_t{LoadU32(body.data() + 4)} | uint64_t{LoadU32(body.data() + 8)} << 32;
    const bool bound = LoadU32(body.data()) == verdict.pages && pagesEnd == verdict.pagesEnd;
    ByteReader in(std::string_view(body).substr(layout::kExactBindingBytes));
    uint32_t count = 0;
    std::vector<ExactEntrySpan> entries;
    ExactEntry entry;
    bool whole = in.ReadU32(count);
    for (uint32_t e = 0; whole && e < count; ++e) {
        const size_t start = in.Offset();
        whole = ReadExactEntry(in, entry);
        if (!whole) break;
        const uint64_t at = frame.body + layout::kExactBindingBytes + start;
        if (entry.page < verdict.pages)
            entries.push_back({entry.page, at, static_cast<uint32_t>(in.Offset() - start)});
    }
    if (!bound) {
        if (!whole || in.Remaining() != 0) return DamagedExact(verdict, frame);
        verdict.exact = ExactState::Stale;
        return;
    }
    // Those before an entry that does not read whole sum right all the same.
    verdict.exact = ExactState::Bound;
    if (!whole || in.Remaining() != 0) DamagedExact(verdict, frame);
    // Applied page by page, a page's later entry over its earlier one, as they were written.
    std::stable_sort(
        entries.begin(), entries.end(),
        [](const ExactEntrySpan& a, const ExactEntrySpan& b) { return a.page < b.page; });
    verdict.entries = std::move(entries);
}

// Reads one entry's content (after its page's checksum) whole; false when it does not read
// whole or holds more. Gives the entry's page.
using EntryPage = bool (*)(std::string_view content, uint32_t& page);

bool ExactEntryPage(std::string_view content, uint32_t& page) {
    ExactEntry entry;
    ByteReader in(content);
    if (!ReadExactEntry(in, entry) || in.Remaining() != 0) return false;
    page = entry.page;
    return true;
}

bool FramesEntryPage(std::string_view content, uint32_t& page) {
    FramesEntry entry;
    if (!ReadFramesEntry(content, entry)) return false;
    page = entry.page;
    return true;
}

// The entries of a body of entries each bound to its page's bytes and summing on its own (exact
// texts of version 2, frames): those that do go to `spans` (by rising page), whatever else in
// the body is damaged. True when the body is damaged.
bool JudgeEntriesBoundByPage(ByteSource& file, const Frame& frame, bool sums,
                             const FileVerdict& verdict, EntryPage read,
                             std::vector<ExactEntrySpan>& spans, uint64_t& unbound) {
    const uint64_t end = frame.body + frame.size;
    uint64_t at = frame.body;
    const std::string_view countBytes = file.Read(at, layout::kNumberBytes);
    bool whole = frame.size >= layout::kNumberBytes && countBytes.size() == layout::kNumberBytes;
    const uint32_t count = whole ? LoadU32(countBytes.data()) : 0;
    at += layout::kNumberBytes;
    bool damaged = !sums || !whole;
    int64_t lastPage = -1;
    for (uint32_t e = 0; whole && e < count; ++e) {
        if (end - at < layout::kExactEntryHeadBytes) {
            whole = false;
            break;
        }
        const std::string head(file.Read(at, 2 * layout::kNumberBytes));
        const uint32_t size = LoadU32(head.data());
        const uint32_t sum = LoadU32(head.data() + layout::kNumberBytes);
        const uint64_t content = at + 2 * layout::kNumberBytes;
        if (size < layout::kNumberBytes || size > end - content) {
            whole = false;
            break;
        }
        at = content + size;
        const std::string bytes(file.Read(content, size));
        uint32_t page = 0;
        if (layout::Crc32(bytes) != sum ||
            !read(std::string_view(bytes).substr(layout::kNumberBytes), page) ||
            static_cast<int64_t>(page) <= lastPage) {
            damaged = true;
            continue;
        }
        lastPage = page;
        const uint32_t pageSum = LoadU32(bytes.data());
        const uint64_t pageAt = page < verdict.pages ? verdict.PageStart(page) : 0;
        if (page >= verdict.pages ||
            PageChecksum(file.Read(pageAt, static_cast<size_t>(verdict.PageEnd(page) - pageAt))) !=
                pageSum) {
            ++unbound;
            continue;
        }
        spans.push_back({page, content + layout::kNumberBytes,
                         static_cast<uint32_t>(size - layout::kNumberBytes)});
    }
    return !whole || at != end || damaged;
}

// The entries of a version-2 body of exact texts.
void JudgeBoundByPage(ByteSource& file, const Frame& frame, bool sums, FileVerdict& verdict) {
    verdict.exact = ExactState::Bound;
    if (JudgeEntriesBoundByPage(file, frame, sums, verdict, ExactEntryPage, verdict.entries,
                                verdict.unboundEntries))
        DamagedExact(verdict, frame);
}

// The entries of the section of frames. Damage in it costs the frames that do not read whole,
// never a page nor its own fields, as damage to exact texts does.
void JudgeFrames(ByteSource& file, const Frame& frame, bool sums, FileVerdict& verdict) {
    verdict.framesBytes = layout::kSectionHeaderBytes + frame.size;
    if (JudgeEntriesBoundByPage(file, frame, sums, verdict, FramesEntryPage, verdict.frameEntries,
                                verdict.unboundFrameEntries)) {
        verdict.framesDamaged = true;
        Damage(verdict, frame.at, kFramesDamaged);
    }
}

}  // namespace

uint32_t PageChecksum(std::string_view pageBytes) { return layout::Crc32(pageBytes); }

void JudgeSections(ByteSource& file, FileVerdict& verdict) {
    if (verdict.status != FileStatus::Complete || !verdict.pagesWhole) return;
    const uint64_t end = file.Size();
    bool exactSeen = false;
    bool framesSeen = false;
    for (uint64_t at = verdict.pagesEnd; at < end;) {
        Frame frame;
        const Framing framing = ReadFrame(file, at, frame);
        if (framing == Framing::NoFrame || (framing == Framing::CutShort && !frame.exactMark)) {
            // Bytes that are no section: whatever came before them stands.
            Damage(verdict, at,
                   at == verdict.pagesEnd ? TrailingBytesDamage(end - at)
                                          : BytesAfter(end - at, "sections"));
            return;
        }
        if (framing == Framing::CutShort) {
            if (!exactSeen) verdict.exact = ExactState::Damaged;
            Damage(verdict, at, "the addition after the last page is cut short");
            return;
        }
        const bool sums = SumOf(file, frame.body, frame.size) == frame.sum;
        const bool exact = !exactSeen && frame.exactMark &&
                           (frame.version == layout::kExactVersion ||
                            frame.version == layout::kExactVersionBoundByCount);
        if (exact) {
            exactSeen = true;
            verdict.exactVersion = frame.version;
            verdict.exactBytes = layout::kSectionHeaderBytes + frame.size;
            if (frame.version == layout::kExactVersion) {
                JudgeBoundByPage(file, frame, sums, verdict);
            } else {
                JudgeBoundByCount(file, frame, sums, verdict);
            }
        } else if (!framesSeen && frame.framesMark && frame.version == layout::kFramesVersion) {
            framesSeen = true;
            JudgeFrames(file, frame, sums, verdict);
        } else if (!sums) {
            Damage(verdict, at, "a section after the last page is damaged");
        } else {
            // Of a later version, or of a kind a later version writes: passed over.
            verdict.unknownBytes += layout::kSectionHeaderBytes + frame.size;
        }
        at = frame.body + frame.size;
    }
}

FileVerdict JudgeDataFile(std::string_view bytes) {
    IgnoringSink sink;
    LayoutReader<IgnoringSink> reader(sink, bytes.size());
    reader.Take(bytes);
    FileVerdict verdict = reader.Finish();
    BytesInMemory file(bytes);
    JudgeSections(file, verdict);
    return verdict;
}

bool FramesAsSections(ByteSource& file, uint64_t offset) {
    for (uint64_t at = offset; at < file.Size();) {
        Frame frame;
        if (ReadFrame(file, at, frame) != Framing::Whole) return false;
        if (SumOf(file, frame.body, frame.size) != frame.sum) return false;
        at = frame.body + frame.size;
    }
    return true;
}

}  // namespace ew::store
