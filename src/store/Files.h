// Whole-file access for the data file, the one seam through which the store touches the disk,
// and the atomic replacement built on it.
#pragma once

#include <string>
#include <string_view>

namespace ew::store {

// What reading a whole file gave. A missing file and a file that is there but cannot be read
// (held open without sharing by a backup or a virus scanner, no access, an I/O error) are told
// apart: the first is an empty store, the second must never be taken for one.
struct FileRead {
    enum class Status { Read, NotFound, Failed };
    Status status = Status::NotFound;
    std::string bytes;   // the whole file when Read
    std::string reason;  // when Failed: the system's one-line reason ("Permission denied")

    bool Ok() const { return status == Status::Read; }
};

// Whole-file access for the data file.
class Files {
public:
    virtual ~Files() = default;

    // The file's bytes. NotFound only when the file (or its folder) does not exist; any other
    // failure to open or read it is Failed.
    virtual FileRead ReadAll(const std::string& path) = 0;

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
