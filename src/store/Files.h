// File access for the data file, the one seam through which the store touches the disk, and the
// atomic replacement built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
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
    std::string bytes;   // the whole file when Read (or the part asked for, for ReadAt)
    std::string reason;  // when Failed: the system's one-line reason ("Permission denied")
    FileStamp stamp;     // when Read: the file's stamp as it was opened

    bool Ok() const { return status == Status::Read; }
};

// What asking after a file without reading it gave: there (with its stamp), not found, or not to
// be asked after (no access to its folder, an I/O error), told apart as for a read. A folder is
// no file: asking after one fails.
struct FileStat {
    enum class Status { Exists, NotFound, Failed };
    Status status = Status::NotFound;
    std::string reason;  // when Failed: the system's one-line reason
    FileStamp stamp;     // when Exists: the file's size and the time of its last write

    bool Exists() const { return status == Status::Exists; }
};

// The outcome of a write, a flush, a replace or a lock: done, or failed with the system's
// one-line reason.
struct FileDone {
    bool ok = true;
    std::string reason;

    static FileDone Failed(std::string why) { return FileDone{false, std::move(why)}; }
    explicit operator bool() const { return ok; }
};

// A file made by Files::CreateNew, open for writing. Destroying it closes it (without a flush);
// Close says whether the close itself reported a late write error.
class NewFile {
public:
    virtual ~NewFile() = default;
    virtual FileDone Write(std::string_view bytes) = 0;
    // Writes `bytes` again over bytes already written, from byte `offset` on: the place of the
    // next Write stays as it is. For a header whose figures are known only once what follows it
    // has been written; the caller writes no further than it has written before.
    virtual FileDone WriteAt(uint64_t offset, std::string_view bytes) = 0;
    // The bytes written so far reach the disk (fsync, FlushFileBuffers).
    virtual FileDone Flush() = 0;
    virtual FileDone Close() = 0;
};

// A new file held in memory: its bytes are `bytes`. Flush and Close have nothing to do.
class StringFile : public NewFile {
public:
    explicit StringFile(std::string& bytes) : bytes_(bytes) {}
    FileDone Write(std::string_view bytes) override;
    FileDone WriteAt(uint64_t offset, std::string_view bytes) override;
    FileDone Flush() override { return {}; }
    FileDone Close() override { return {}; }

private:
    std::string& bytes_;
};

// An exclusive hold on a lock file; destroying it releases the hold.
class FileLock {
public:
    virtual ~FileLock() = default;
};

// File access for the data file.
class Files {
public:
    virtual ~Files() = default;

    // The file's bytes. NotFound only when the file (or its folder) does not exist; any other
    // failure to open or read it is Failed.
    virtual FileRead ReadAll(const std::string& path) = 0;

    // As ReadAll, but reads from byte `offset` on no more than `count` bytes (fewer, or none,
    // where the file ends sooner). This default reads the whole file first; the platforms read
    // only those bytes.
    virtual FileRead ReadAt(const std::string& path, uint64_t offset, size_t count);

    // Reads the file from its start to its end and hands it to `take` piece by piece, each of at
    // most `pieceBytes`, so that a reader that looks at every byte once never holds it whole.
    // The result holds no bytes; its status, reason and stamp are ReadAll's. A read that fails
    // after some pieces were handed over is Failed all the same. This default reads the whole
    // file first; the platforms read piece by piece.
    virtual FileRead ReadInPieces(const std::string& path, size_t pieceBytes,
                                  const std::function<void(std::string_view)>& take);

    // The file's stamp without reading it. A file held open without sharing still tells it.
    virtual FileStat Stat(const std::string& path) = 0;

    // A new, empty file at `path`, created exclusively: whatever was at `path` (a file left
    // behind, a read-only one, a link, a folder) is removed first as Remove does, and a link is
    // never followed. nullptr when it cannot be made, with `done` saying why.
    virtual std::unique_ptr<NewFile> CreateNew(const std::string& path, FileDone& done) = 0;

    // Renames `from` to `to` in one step, replacing what `to` names (MoveFileEx with
    // REPLACE_EXISTING | WRITE_THROUGH, rename on POSIX). A link at `to` is replaced, not followed.
    // A file at `to` that another program holds open (a reader, a virus scanner) is tried again
    // for about a second before the replace fails.
    virtual FileDone Replace(const std::string& from, const std::string& to) = 0;

    // Makes the names in the folder that holds `path` durable (a renamed file keeps its new name
    // after a power loss). Where the system keeps names durable by itself, nothing to do.
    virtual FileDone FlushFolder(const std::string& path) = 0;

    // Removes whatever is at `path`, never failing loudly: a file (also a read-only one), a link
    // (not what it points to), an empty folder; a folder that holds anything is renamed aside
    // ("<path>.aside", "<path>.aside2", ...) so that the name is free. Nothing is ever deleted,
    // moved or changed through a link: what cannot be cleared so (under Wine a link to a folder,
    // or to a file that another program holds open) stays where it is.
    virtual void Remove(const std::string& path) = 0;

    // Takes the lock file at `path`: an exclusive hold, waiting up to `waitMilliseconds` for
    // another holder to let go. Every build takes the same lock (the system's lock on the file's
    // first byte, which under Wine is the POSIX record lock that the native build takes), so the
    // plugin, the Windows tool and the native tool exclude one another on one folder. A lock file
    // left behind by a process that ended is taken over. When no lock file can be made at all (a
    // folder that denies it) there is no holder to wait for: that fails at once. nullptr when it
    // cannot be had, with `done` saying why.
    virtual std::unique_ptr<FileLock> Lock(const std::string& path, unsigned waitMilliseconds,
                                           FileDone& done) = 0;

    // Creates `path` anew (CreateNew), writes `bytes`, flushes and closes it.
    FileDone WriteAndFlush(const std::string& path, std::string_view bytes);
};

// Passes every call on to another Files; a wrapper overrides only what it looks at.
class PassThroughFiles : public Files {
public:
    explicit PassThroughFiles(Files& inner) : inner_(inner) {}

    FileRead ReadAll(const std::string& path) override { return inner_.ReadAll(path); }
    FileRead ReadAt(const std::string& path, uint64_t offset, size_t count) override {
        return inner_.ReadAt(path, offset, count);
    }
    FileRead ReadInPieces(const std::string& path, size_t pieceBytes,
                          const std::function<void(std::string_view)>& take) override {
        return inner_.ReadInPieces(path, pieceBytes, take);
    }
    FileStat Stat(const std::string& path) override { return inner_.Stat(path); }
    std::unique_ptr<NewFile> CreateNew(const std::string& path, FileDone& done) override {
        return inner_.CreateNew(path, done);
    }
    FileDone Replace(const std::string& from, const std::string& to) override {
        return inner_.Replace(from, to);
    }
    FileDone FlushFolder(const std::string& path) override { return inner_.FlushFolder(path); }
    void Remove(const std::string& path) override { inner_.Remove(path); }
    std::unique_ptr<FileLock> Lock(const std::string& path, unsigned waitMilliseconds,
                                   FileDone& done) override {
        return inner_.Lock(path, waitMilliseconds, done);
    }

protected:
    Files& inner_;
};

// Replaces the file at `path` with `bytes` in one step: writes `path` + ".tmp" (made anew, see
// CreateNew; `path` + ".tmp.1" when something that cannot be cleared holds that name), flushes
// it, moves it over `path` and flushes the folder. On any failure (an exception too) the previous
// file is untouched and the temporary file is removed. Done when `path` now holds `bytes`; a folder
// that cannot be flushed does not undo that.
FileDone ReplaceFileAtomically(Files& files, const std::string& path, std::string_view bytes);

// As ReplaceFileAtomically, with the bytes written by `write`, which hands them to `out` in
// pieces and gives up by returning a failure (or throwing).
FileDone ReplaceFileAtomically(Files& files, const std::string& path,
                               const std::function<FileDone(NewFile& out)>& write);

}  // namespace ew::store
