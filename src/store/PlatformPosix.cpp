// POSIX files for the native build (the tool and the tests); no data protection.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "store/Platform.h"

namespace ew::store {

namespace {

FileRead Failure(FileRead& result, int error) {
    result.bytes.clear();
    result.status = (error == ENOENT || error == ENOTDIR) ? FileRead::Status::NotFound
                                                          : FileRead::Status::Failed;
    result.reason = std::strerror(error);
    return std::move(result);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

FileDone Failed(int error) { return FileDone::Failed(std::strerror(error)); }

class PosixNewFile : public NewFile {
public:
    ~PosixNewFile() override {
        if (fd_ >= 0) ::close(fd_);
    }
    // Creates `path`, which must not exist; false (errno set) when it cannot be.
    bool Open(const std::string& path) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        return fd_ >= 0;
    }

    FileDone Write(std::string_view bytes) override { return WriteAll(bytes, nullptr); }

    FileDone WriteAt(uint64_t offset, std::string_view bytes) override {
        return WriteAll(bytes, &offset);
    }

    FileDone Flush() override {
        if (::fsync(fd_) != 0) return Failed(errno);
        return {};
    }

    FileDone Close() override {
        const int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return Failed(errno);
        return {};
    }

private:
    // Writes all of `bytes` at the file's offset, or from `*offset` on when given (which leaves
    // the file's offset as it is).
    FileDone WriteAll(std::string_view bytes, uint64_t* offset) {
        const char* p = bytes.data();
        size_t left = bytes.size();
        while (left > 0) {
            const ssize_t n = offset ? ::pwrite(fd_, p, left, static_cast<off_t>(*offset))
                                     : ::write(fd_, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return Failed(errno);
            if (n == 0) return Failed(ENOSPC);
            p += n;
            left -= static_cast<size_t>(n);
            if (offset) *offset += static_cast<uint64_t>(n);
        }
        return {};
    }

    int fd_ = -1;
};

// What a lock file holds once its maker has the lock, as the Windows build writes it: that build
// deletes only a lock file that holds it.
constexpr std::string_view kLockMark = "Entrywarden lock\r\n";

// Takes the system's record lock on the first byte of `fd`, one that belongs to the open file
// (not to the process, so that no other descriptor's close lets go of it). It is the lock that
// Wine takes for the Windows build's LockFileEx on the same file, so the two see each other.
// 0 when held, else errno.
int LockFirstByte(int fd) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = 0;
    range.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &range) == 0 ? 0 : errno;
}

// Held while the object lives, once it has a file. The file is removed before the hold ends, so
// that no lock file stays in the folder; a waiter that opened it meanwhile sees that it no
// longer has the name. Made before the file is opened, so that nothing can throw between the
// hold and its owner.
class PosixLock : public FileLock {
public:
    explicit PosixLock(std::string path) : path_(std::move(path)) {}
    ~PosixLock() override {
        if (fd_ < 0) return;
        if (held_) ::unlink(path_.c_str());
        ::close(fd_);
    }
    const std::string& Path() const { return path_; }
    void Own(int fd) { fd_ = fd; }
    void Drop() {
        ::close(fd_);
        fd_ = -1;
    }
    void Held() { held_ = true; }
    int Fd() const { return fd_; }

private:
    std::string path_;
    int fd_ = -1;
    bool held_ = false;
};

FileRead Close(int fd, FileRead result) {
    ::close(fd);
    return result;
}

FileStamp StampOf(const struct stat& info) {
    FileStamp stamp;
    stamp.size = static_cast<uint64_t>(info.st_size);
    stamp.writeTime = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return stamp;
}

// Reads into `out` until `limit` bytes or the end; false (errno set) on a failed read.
bool ReadUpTo(int fd, std::string& out, size_t limit) {
    size_t have = 0;
    for (;;) {
        if (have == limit) break;
        if (have == out.size()) {
            // The size the file had is read: a small probe tells its end from a file that grew
            // meanwhile, without moving the whole buffer for nothing.
            char probe[4096];
            const ssize_t n = ::read(fd, probe, std::min(sizeof probe, limit - have));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return false;
            if (n == 0) break;
            out.append(probe, static_cast<size_t>(n));
            have += static_cast<size_t>(n);
            continue;
        }
        const ssize_t n = ::read(fd, out.data() + have, std::min(out.size(), limit) - have);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        have += static_cast<size_t>(n);
    }
    out.resize(have);
    return true;
}

class PosixFiles : public Files {
public:
    FileRead ReadAll(const std::string& path) override { return Read(path, SIZE_MAX); }

    FileRead ReadAt(const std::string& path, uint64_t offset, size_t count) override {
        return Read(path, count, offset);
    }

    FileRead ReadInPieces(const std::string& path, size_t pieceBytes,
                          const std::function<void(std::string_view)>& take) override {
        FileRead result;
        struct stat info {};
        const int fd = OpenForReading(path, result, info);
        if (fd < 0) return result;
        struct Closer {
            int fd;
            ~Closer() { ::close(fd); }
        } closer{fd};
        const size_t size = static_cast<size_t>(info.st_size);
        const size_t step = std::max<size_t>(pieceBytes, 1);
        // One buffer, filled again for every piece: it stays in the processor's cache while the
        // reader looks at it, and the file is never held whole (a mapping of it would count in
        // the process's memory as a whole file).
        std::string piece(std::min(step, size + 4096), '\0');
        for (;;) {
            const ssize_t n = ::read(fd, piece.data(), piece.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return Failure(result, errno);
            if (n == 0) break;
            take(std::string_view(piece.data(), static_cast<size_t>(n)));
        }
        result.status = FileRead::Status::Read;
        return result;
    }

    FileStat Stat(const std::string& path) override {
        struct stat info {};
        const int error = ::stat(path.c_str(), &info) != 0 ? errno
                          : S_ISDIR(info.st_mode)          ? EISDIR
                                                           : 0;
        FileStat result;
        if (error != 0) {
            FileRead failed;
            Failure(failed, error);
            result.status = failed.status == FileRead::Status::NotFound ? FileStat::Status::NotFound
                                                                        : FileStat::Status::Failed;
            result.reason = std::move(failed.reason);
            return result;
        }
        result.stamp = StampOf(info);
        result.status = FileStat::Status::Exists;
        return result;
    }

    std::unique_ptr<NewFile> CreateNew(const std::string& path, FileDone& done) override {
        // Whatever is there goes first, and the name is then taken only if it is still free:
        // a link left at the temporary name is never followed into a file elsewhere.
        Remove(path);
        // Made before the file is opened, so that nothing can throw between the two.
        auto file = std::make_unique<PosixNewFile>();
        if (!file->Open(path)) {
            done = Failed(errno);
            return nullptr;
        }
        done = FileDone{};
        return file;
    }

    FileDone Replace(const std::string& from, const std::string& to) override {
        if (std::rename(from.c_str(), to.c_str()) != 0) return Failed(errno);
        return {};
    }

    FileDone FlushFolder(const std::string& path) override {
        const int fd = ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return Failed(errno);
        const bool synced = ::fsync(fd) == 0;
        const int error = errno;
        ::close(fd);
        return synced ? FileDone{} : Failed(error);
    }

    void Remove(const std::string& path) override {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) return;
        if (!S_ISDIR(info.st_mode)) {
            ::unlink(path.c_str());
            return;
        }
        if (::rmdir(path.c_str()) == 0) return;
        for (int n = 1; n < 1000; ++n) {
            const std::string aside = path + ".aside" + (n == 1 ? "" : std::to_string(n));
            struct stat there {};
            if (::lstat(aside.c_str(), &there) == 0) continue;
            if (std::rename(path.c_str(), aside.c_str()) == 0) return;
        }
    }

    // The hold is the system's record lock on the lock file's first byte (see LockFirstByte): it
    // ends with the process, however that ends, so a lock file left by a killed process is simply
    // taken.
    std::unique_ptr<FileLock> Lock(const std::string& path, unsigned waitMilliseconds,
                                   FileDone& done) override {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMilliseconds);
        auto lock = std::make_unique<PosixLock>(LockFileFor(path));
        bool clearedAway = false;
        for (;;) {
            const std::string& file = lock->Path();
            lock->Own(::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
            if (lock->Fd() < 0) {
                const int error = errno;
                // A link, a folder or a read-only file at the lock's name is none of ours.
                if (!clearedAway && (error == ELOOP || error == EISDIR || error == EACCES)) {
                    clearedAway = true;
                    Remove(file);
                    continue;
                }
                done = Failed(error);
                return nullptr;
            }
            const int error = LockFirstByte(lock->Fd());
            if (error == 0) {
                // The holder before may have removed the file as it let go: the hold counts
                // only on the file that the name still gives.
                struct stat held {};
                struct stat named {};
                if (::fstat(lock->Fd(), &held) == 0 && ::lstat(file.c_str(), &named) == 0 &&
                    held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
                    if (held.st_size == 0 &&
                        ::write(lock->Fd(), kLockMark.data(), kLockMark.size()) < 0) {
                        // The mark only lets the Windows build delete the file: no reason to fail.
                    }
                    lock->Held();
                    done = FileDone{};
                    return lock;
                }
                lock->Drop();
                continue;
            }
            lock->Drop();
            if (error != EAGAIN && error != EACCES && error != EINTR) {
                done = Failed(error);
                return nullptr;
            }
            if (std::chrono::steady_clock::now() >= until) {
                done = FileDone::Failed("held by another program");
                return nullptr;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    // The lock file for the lock at `path`: `path`, or `path` + ".1" while a link to a folder is
    // there, as the Windows build decides (under Wine such a link can be neither removed nor
    // moved without touching that folder, so both leave it and take the same other name).
    static std::string LockFileFor(const std::string& path) {
        struct stat link {};
        struct stat target {};
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
            ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
            return path + ".1";
        }
        return path;
    }

    // Opens the file for reading and notes its stamp in `result`; -1 on failure, with `result`
    // saying why. A folder is no file to read.
    static int OpenForReading(const std::string& path, FileRead& result, struct stat& info) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        int error = fd < 0 ? errno : 0;
        if (fd >= 0 && ::fstat(fd, &info) != 0) error = errno;
        if (fd >= 0 && error == 0 && S_ISDIR(info.st_mode)) error = EISDIR;
        if (error != 0) {
            if (fd >= 0) ::close(fd);
            result = Failure(result, error);
            return -1;
        }
        result.stamp = StampOf(info);
        return fd;
    }

    // One buffer of the file's size from `offset` on (or of `limit`), filled by as few reads as
    // the system allows.
    static FileRead Read(const std::string& path, size_t limit, uint64_t offset = 0) {
        FileRead result;
        struct stat info {};
        const int fd = OpenForReading(path, result, info);
        if (fd < 0) return result;
        const uint64_t size = static_cast<uint64_t>(info.st_size);
        if (offset > 0 && ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0)
            return Close(fd, Failure(result, errno));
        result.bytes.resize(
            static_cast<size_t>(std::min<uint64_t>(size - std::min(size, offset), limit)));
        if (!ReadUpTo(fd, result.bytes, limit)) return Close(fd, Failure(result, errno));
        result.status = FileRead::Status::Read;
        return Close(fd, std::move(result));
    }
};

class NoSeal : public PasswordSeal {
public:
    std::optional<std::string> Seal(std::string_view) override { return std::nullopt; }
    std::optional<PlainText> Unseal(std::string_view) override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<Files> MakePlatformFiles() { return std::make_unique<PosixFiles>(); }

std::unique_ptr<PasswordSeal> MakePlatformSeal() { return std::make_unique<NoSeal>(); }

}  // namespace ew::store
