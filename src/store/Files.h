// Whole-file access for the data file, the one seam through which the store touches the disk,
// and the atomic replacement built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ew::store {

// What tells one state of a file from another without reading it: its size and the time of its
// last write (in the system's own units). Equal stamps are taken for an unchanged file.
struct FileStamp {
    uint64_t size = 0;
    int64_t writeTime = 0;

    bool operator==(const FileStamp& other) const {
        return size == other.size && writeTime == other.writeTime;
    }
    bool operator!=(const FileStamp& other) const { return !(*this == other); }
};

// What reading a whole file gave. A missing file and a file that is there but cannot be read
// (held open without sharing by a backup or a virus scanner, no access, an I/O error) are told
// apart: the first is an empty store, the second must never be taken for one.
struct FileRead {
    enum class Status { Read, NotFound, Failed };
    Status status = Status::NotFound;
    std::string bytes;   // the whole file when Read (or its start, for ReadStart)
    std::string reason;  // when Failed: the system's one-line reason ("Permission denied")
    FileStamp stamp;     // when Read: the file's stamp as it was opened

    bool Ok() const { return status == Status::Read; }
};

// Whole-file access for the data file.
class Files {
public:
    virtual ~Files() = default;

    // The file's bytes. NotFound only when the file (or its folder) does not exist; any other
    // failure to open or read it is Failed.
    virtual FileRead ReadAll(const std::string& path) = 0;

    // As ReadAll, but reads no more than the first `count` bytes (fewer when the file is shorter).
    virtual FileRead ReadStart(const std::string& path, size_t count) = 0;

    // Reads the file from its start to its end and hands it to `take` piece by piece, each of at
    // most `pieceBytes`, so that a reader that looks at every byte once never holds it whole.
    // The result holds no bytes; its status, reason and stamp are ReadAll's. A read that fails
    // after some pieces were handed over is Failed all the same. This default reads the whole
    // file first; the platforms read piece by piece.
    virtual FileRead ReadInPieces(const std::string& path, size_t pieceBytes,
                                  const std::function<void(std::string_view)>& take);

    // The file's stamp without reading it: Read (with no bytes), NotFound or Failed as for ReadAll.
    virtual FileRead Stat(const std::string& path) = 0;

    // Creates or truncates `path`, writes `bytes`, flushes them to disk and closes the file.
    // False on any failure.
    virtual bool WriteAndFlush(const std::string& path, std::string_view bytes) = 0;

    // Replaces `to` with `from` in one step (MoveFileEx with REPLACE_EXISTING | WRITE_THROUGH,
    // rename on POSIX). False on failure.
    virtual bool Replace(const std::string& from, const std::string& to) = 0;

    // Removes the file if it exists; never fails loudly.
    virtual void Remove(const std::string& path) = 0;
};

// Replaces the file at `path` with `bytes` in one step: writes `path` + ".tmp", flushes it, then
// moves it over `path`. On any failure (an exception too) the previous file is untouched and the
// temporary file is removed. True when `path` now holds `bytes`.
bool ReplaceFileAtomically(Files& files, const std::string& path, std::string_view bytes);

}  // namespace ew::store
