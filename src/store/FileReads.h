// The reads of the platforms' Files, written once over the little that each platform does its
// own way: open a file for reading, read at an offset, close it. What a read does with that (a
// file's part in one buffer, a file that grew meanwhile, a file in pieces) is the same on both.
// The platform hands each read a file of its own kind, not yet open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "store/Files.h"

namespace ew::store {

// A file for reading, as the platform opens it; destroying it closes it. Each call that can fail
// notes the system's error, which Failure then reports.
class FileForReading {
public:
    virtual ~FileForReading() = default;

    // Opens `path` for reading, sharing reading, writing and deleting it with every other program
    // (a save's replace among them), and gives its stamp as it was opened. A folder is no file to
    // read. False when it cannot be opened.
    virtual bool Open(const std::string& path, FileStamp& stamp) = 0;

    // Reads at most `count` bytes from byte `offset` on into `to`, in one read of the system's
    // (tried again when a signal breaks it off); `read` is how many came, 0 at the file's end.
    // False when the read fails.
    virtual bool ReadAt(uint64_t offset, char* to, size_t count, size_t& read) = 0;

    // Notes that what was asked for is more than one buffer of this process can hold.
    virtual void NoteNoRoom() = 0;

    // What the last failure was: NotFound when the file (or its folder) does not exist, else
    // Failed, with the system's one-line reason.
    virtual FileRead Failure() const = 0;
};

// No more than `count` bytes of the file from byte `offset` on, in one buffer of the size the file
// had (a file that grew meanwhile is read to its new end, within `count`).
FileRead ReadFilePart(FileForReading& file, const std::string& path, uint64_t offset, size_t count);

// The file from its start to its end, handed to `take` in pieces of at most `pieceBytes` through
// one buffer, filled again for every piece: it stays in the processor's cache while the reader
// looks at it, and the file is never held whole.
FileRead ReadFileInPieces(FileForReading& file, const std::string& path, size_t pieceBytes,
                          const std::function<void(std::string_view)>& take);

// Files whose reads are those above, each through a `File` of its own (the platform's kind of
// FileForReading).
template <class File>
class FilesReadThrough : public Files {
public:
    FileRead ReadAll(const std::string& path) override {
        File file;
        return ReadFilePart(file, path, 0, SIZE_MAX);
    }

    FileRead ReadAt(const std::string& path, uint64_t offset, size_t count) override {
        File file;
        return ReadFilePart(file, path, offset, count);
    }

    FileRead ReadInPieces(const std::string& path, size_t pieceBytes,
                          const std::function<void(std::string_view)>& take) override {
        File file;
        return ReadFileInPieces(file, path, pieceBytes, take);
    }
};

}  // namespace ew::store
