// The data file on the disk: read, written under the plugin's lock, judged, read again in pieces.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>

#include "EwdatInternal.h"
#include "store/DataFile.h"
#include "store/PageStore.h"
#include "store/StoreFile.h"
#include "store/Validate.h"

namespace ew::ewdat::detail {

namespace {

// A later writer may count the version up, but never this far: the first four bytes of a text,
// an image or an archive read as a number beyond it.
constexpr uint32_t kLastPlausibleVersion = 0xFFFF;

// As long as the plugin's save waits for another's to end: a save of a very large store takes
// well under a second, and so does a build of one.
constexpr unsigned kLockWaitMilliseconds = 10000;

// The folder that holds `path` as the command line gives it.
std::string FolderOf(const std::string& path) {
#ifdef _WIN32
    const size_t at = path.find_last_of("/\\:");
#else
    const size_t at = path.find_last_of('/');
#endif
    if (at == std::string::npos) return ".";
    return path.substr(0, at == 0 || path[at] == ':' ? at + 1 : at);
}

// Why a file could not be read (or asked after), in one line.
std::string ReadFailure(Environment& env, const std::string& path, bool notFound,
                        const std::string& why) {
    if (env.kindOf(path) == Kind::Folder) return "cannot be read: it is a folder";
    if (notFound) return "cannot be read: no such file";
    const std::string reason = env.systemText(why);
    return "cannot be read" + (reason.empty() ? std::string() : ": " + reason);
}

}  // namespace

std::string ReadFailure(Environment& env, const std::string& path, const store::FileRead& file) {
    return ReadFailure(env, path, file.status == store::FileRead::Status::NotFound, file.reason);
}

std::string ReadFailure(Environment& env, const std::string& path, const store::FileStat& file) {
    return ReadFailure(env, path, file.status == store::FileStat::Status::NotFound, file.reason);
}

std::string ReadFile(Environment& env, const std::string& path) {
    store::FileRead file = env.files.ReadAll(env.nativePath(path));
    if (!file.Ok()) FailAt(path, ReadFailure(env, path, file));
    return std::move(file.bytes);
}

[[noreturn]] void FailToWrite(Environment& env, const std::string& path, const std::string& why) {
    const std::string reason = env.systemText(why);
    FailAt(path, "cannot be written" + (reason.empty() ? "" : ": " + reason));
}

void WriteFile(Environment& env, const std::string& path, std::string_view image) {
    const store::FileDone done =
        store::ReplaceFileAtomically(env.files, env.nativePath(path), image);
    if (!done) FailToWrite(env, path, done.reason);
}

// What stops a file from being written at `path` before anything is tried: a folder there, or
// no folder to hold it.
void CheckWritable(Environment& env, const std::string& path) {
    if (env.kindOf(path) == Kind::Folder) FailAt(path, "cannot be written: it is a folder");
    const Kind folder = env.kindOf(FolderOf(path));
    if (folder == Kind::Missing || folder == Kind::File)
        FailAt(path, "cannot be written: no such folder");
}

// The lock file that the plugin's save holds while it judges and replaces the data file: held
// from the first look at the file to be replaced until it is replaced, so that a running host
// and ewdat never write it at the same time, and the host's next save finds the file changed
// and makes only its own change to it.
std::unique_ptr<store::FileLock> LockFor(Environment& env, const std::string& path) {
    store::FileDone done;
    std::unique_ptr<store::FileLock> lock =
        env.files.Lock(store::LockPathOf(env.nativePath(path)), kLockWaitMilliseconds, done);
    if (!lock) {
        const std::string reason = env.systemText(done.reason);
        FailAt(path, "cannot be written: its lock file " + store::LockPathOf(path) +
                         " cannot be had" + (reason.empty() ? "" : ": " + reason));
    }
    return lock;
}

// Why a file of this version is not read; `outcome` says what is not done with it.
std::string UnreadableVersion(uint32_t version, const char* outcome) {
    if (version > kLastPlausibleVersion) {
        return "not an Entrywarden data file (its first four bytes would be version " +
               std::to_string(version) + "); " + outcome;
    }
    return "version " + std::to_string(version) + " is newer than " +
           std::to_string(store::kFormatVersion) + ", or the file is no Entrywarden data file; " +
           outcome;
}

// Like the plugin, never replace a file of a newer version (nor what is no data file); asked
// under the file's lock.
void RefuseToReplaceNewer(Environment& env, const std::string& path) {
    const store::FileRead head = env.files.ReadAt(env.nativePath(path), 0, 4);
    if (head.status == store::FileRead::Status::Failed)
        FailAt(path, ReadFailure(env, path, head) + "; not replaced");
    if (head.Ok() && head.bytes.size() == 4) {
        const uint32_t version = store::layout::LoadU32(head.bytes.data());
        if (version > store::kFormatVersion)
            FailAt(path, UnreadableVersion(version, "not replaced"), kNewer);
    }
}

// Like the plugin's save on Windows, whose replace of a read-only file fails, never write over
// one: its mode says that it is not to be changed. Asked under the file's lock.
void RefuseToReplaceReadOnly(Environment& env, const std::string& path) {
    if (env.readOnly(path)) FailAt(path, "cannot be written: it is read-only");
}

// Whether `a` and `b` name one file, however each spells it.
bool SameFile(Environment& env, const std::string& a, const std::string& b) {
    if (env.sameFile) return env.sameFile(a, b);
    return env.nativePath(a) == env.nativePath(b);
}

std::string CodePageName(const Command& c) {
    return "code page " + std::to_string(c.codePageNumber);
}

[[noreturn]] void FailChanged(const std::string& path) {
    FailAt(path, "changed while it was read; run the command again");
}

Scan ScanFile(Environment& env, const std::string& path) {
    Scan scan;
    store::PieceValidator validator;
    const store::FileRead read =
        env.files.ReadInPieces(env.nativePath(path), kPieceBytes, [&](std::string_view piece) {
            scan.size += piece.size();
            validator.Take(piece);
        });
    if (!read.Ok()) FailAt(path, ReadFailure(env, path, read));
    scan.stamp = read.stamp;
    FileWindow file(env, path, scan.stamp, scan.size);
    scan.verdict = validator.Finish(file);
    return scan;
}

// Reads the file again, up to `end`, into `decoder`; it must still be the file that was scanned.
void ReadAgain(Environment& env, const std::string& path, const Scan& scan, uint64_t end,
               store::PieceDecoder& decoder) {
    uint64_t at = 0;
    const store::FileRead read =
        env.files.ReadInPieces(env.nativePath(path), kPieceBytes, [&](std::string_view piece) {
            if (at >= end) return;
            piece =
                piece.substr(0, static_cast<size_t>(std::min<uint64_t>(piece.size(), end - at)));
            at += piece.size();
            decoder.Take(piece);
        });
    if (!read.Ok()) FailAt(path, ReadFailure(env, path, read));
    if (read.stamp != scan.stamp || at != end) FailChanged(path);
}

std::string DamageMessage(const store::FileVerdict& file) {
    std::string text = "damaged at byte " + std::to_string(file.damageOffset) + ": " + file.damage +
                       "; " + Count(file.pages, "complete page") + " before it";
    // After the last page: the pages all read as they are.
    if (file.pagesWhole) text += ", no page lost";
    return text;
}

// The frames of the page at `index` (of a scanned file) read from their section through
// `window`, the verdict's entries taken in order from `next` on; null when the page has none.
std::shared_ptr<const store::PageFrames> FramesOf(const store::FileVerdict& file, size_t index,
                                                  size_t& next, store::ByteSource& window,
                                                  store::PasswordSeal* protection) {
    while (next < file.frameEntries.size() && file.frameEntries[next].page < index) ++next;
    if (next == file.frameEntries.size() || file.frameEntries[next].page != index) return nullptr;
    const store::ExactEntrySpan& span = file.frameEntries[next++];
    return store::ReadFrames(std::string(window.Read(span.at, span.size)), protection);
}

}  // namespace ew::ewdat::detail
