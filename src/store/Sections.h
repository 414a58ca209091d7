// The sections after the last counted page, which a reader of the pages alone never reaches, and
// the one judge of a data file that reads them (JudgeDataFile). Each section is framed alike:
//
//   mark (four ASCII capital letters or digits), version, body size, body checksum (CRC-32 of
//   the body), then the body
//
// one after the other to the file's end. A section whose mark or version this reader does not
// know is passed over (its bytes are counted as unknown here) and dropped when the file is
// written again, as a reader of the pages alone drops them all; bytes after the pages that do
// not frame as sections are damage. The sections known here are Layout.h's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "store/LayoutReader.h"

namespace ew::store {

// The bytes of a file, read where they are asked for: the whole file in memory, or a file on
// the disk read a window at a time, so that a reader of a large file never holds it whole.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t Size() const = 0;
    // `count` bytes from `offset` on (fewer only where the file ends before); valid until the
    // next call.
    virtual std::string_view Read(uint64_t offset, size_t count) = 0;
};

// A file's bytes held in memory.
class BytesInMemory : public ByteSource {
public:
    explicit BytesInMemory(std::string_view bytes) : bytes_(bytes) {}
    uint64_t Size() const override { return bytes_.size(); }
    std::string_view Read(uint64_t offset, size_t count) override {
        if (offset >= bytes_.size()) return {};
        return bytes_.substr(static_cast<size_t>(offset), count);
    }

private:
    std::string_view bytes_;
};

// Completes the verdict of the pages (LayoutReader::Finish over the same file) with the sections
// after them, read from `file`: the exact texts and the entries of them that stand for their
// pages (each bound entry checked against its page's bytes), the bytes of sections unknown here,
// and damage in what follows the pages (which costs no page). A file not read to its pages' end
// (damaged in its pages, or newer) is left as it is.
void JudgeSections(ByteSource& file, FileVerdict& verdict);

// The verdict of a data file's bytes: its pages by the layout's reader, then its sections. Every
// reader of the file judges it by this (or by the same two steps over its pieces).
FileVerdict JudgeDataFile(std::string_view bytes);

// Whether the bytes of `file` from `offset` to its end frame as sections (or are none), each
// whole and summing right: for salvage, which looks for where the pages of a damaged file end.
bool FramesAsSections(ByteSource& file, uint64_t offset);

// The checksum that binds a page's exact texts to the page: of its bytes as the file holds them.
uint32_t PageChecksum(std::string_view pageBytes);

}  // namespace ew::store
