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

#include "store/FileReads.h"
#include "store/Platform.h"

namespace ew::store {

namespace {

// Whether `error` says that the file, or a folder on its way, is not there.
bool Missing(int error) { return error == ENOENT || error == ENOTDIR; }

FileStamp StampOf(const struct stat& info) {
    FileStamp stamp;
    stamp.size = static_cast<uint64_t>(info.st_size);
    stamp.writeTime = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return stamp;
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

// Every reader and writer shares a file here without asking. A file is read, never mapped: a
// mapping would count in the process's memory as the whole file.
class PosixFileForReading final : public FileForReading {
public:
    ~PosixFileForReading() override {
        if (fd_ >= 0) ::close(fd_);
    }

    bool Open(const std::string& path, FileStamp& stamp) override {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        if (fd_ < 0 || ::fstat(fd_, &info) != 0) {
            error_ = errno;
            return false;
        }
        if (S_ISDIR(info.st_mode)) {
            error_ = EISDIR;
            return false;
        }
        stamp = StampOf(info);
        return true;
    }

    bool ReadAt(uint64_t offset, char* to, size_t count, size_t& read) override {
        for (;;) {
            const ssize_t n = ::pread(fd_, to, count, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error_ = errno;
                return false;
            }
            read = static_cast<size_t>(n);
            return true;
        }
    }

    void NoteNoRoom() override { error_ = ENOMEM; }

    FileRead Failure() const override {
        FileRead result;
        result.status = Missing(error_) ? FileRead::Status::NotFound : FileRead::Status::Failed;
        result.reason = std::strerror(error_);
        return result;
    }

private:
    int fd_ = -1;
    int error_ = 0;
};

class PosixFiles : public FilesReadThrough<PosixFileForReading> {
public:
    FileStat Stat(const std::string& path) override {
        FileStat result;
        struct stat info {};
        const int error = ::stat(path.c_str(), &info) != 0 ? errno
                          : S_ISDIR(info.st_mode)          ? EISDIR
                                                           : 0;
        if (error != 0) {
            result.status = Missing(error) ? FileStat::Status::NotFound : FileStat::Status::Failed;
            result.reason = std::strerror(error);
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
