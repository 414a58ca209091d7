// POSIX files for the native build (the tool and the tests); no data protection.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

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

void FlushFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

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

    FileRead ReadStart(const std::string& path, size_t count) override { return Read(path, count); }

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
        // A regular file is mapped and looked at where the system keeps it, without a copy. A
        // file cut short by another program while it is mapped would end the process; the plugin
        // and the tools never cut the data file, they only replace it whole, which leaves the
        // mapped file as it was.
        if (S_ISREG(info.st_mode) && size > 0) {
            void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
            if (map != MAP_FAILED) {
                struct Unmapper {
                    void* map;
                    size_t size;
                    ~Unmapper() { ::munmap(map, size); }
                } unmapper{map, size};
                const std::string_view bytes(static_cast<const char*>(map), size);
                for (size_t at = 0; at < size; at += step) take(bytes.substr(at, step));
                result.status = FileRead::Status::Read;
                return result;
            }
        }
        // Otherwise one buffer, filled again for every piece: it stays in the processor's cache
        // while the reader looks at it.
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

    FileRead Stat(const std::string& path) override {
        FileRead result;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) return Failure(result, errno);
        if (S_ISDIR(info.st_mode)) return Failure(result, EISDIR);
        result.stamp = StampOf(info);
        result.status = FileRead::Status::Read;
        return result;
    }

    bool WriteAndFlush(const std::string& path, std::string_view bytes) override {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        bool ok = true;
        const char* p = bytes.data();
        size_t left = bytes.size();
        while (ok && left > 0) {
            ssize_t n = ::write(fd, p, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                ok = false;
                break;
            }
            p += n;
            left -= static_cast<size_t>(n);
        }
        ok = ok && ::fsync(fd) == 0;
        ok = (::close(fd) == 0) && ok;
        return ok;
    }

    bool Replace(const std::string& from, const std::string& to) override {
        // The new name is on disk only once the folder that holds it is: without this, a crash
        // of the system soon after the rename could bring back the old file. The file is
        // replaced all the same if the folder cannot be flushed, so that is no failure. The
        // folder's name is made first: nothing after the rename may throw, or a replaced file
        // would be reported as not written.
        const std::string folder = FolderOf(to);
        if (std::rename(from.c_str(), to.c_str()) != 0) return false;
        FlushFolder(folder);
        return true;
    }

    void Remove(const std::string& path) override { ::unlink(path.c_str()); }

private:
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

    // One buffer of the file's size (or of `limit`), filled by as few reads as the system allows.
    static FileRead Read(const std::string& path, size_t limit) {
        FileRead result;
        struct stat info {};
        const int fd = OpenForReading(path, result, info);
        if (fd < 0) return result;
        result.bytes.resize(std::min(static_cast<size_t>(info.st_size), limit));
        if (!ReadUpTo(fd, result.bytes, limit)) return Close(fd, Failure(result, errno));
        result.status = FileRead::Status::Read;
        return Close(fd, std::move(result));
    }
};

class NoProtection : public DataProtection {
public:
    std::optional<std::string> Protect(std::string_view) override { return std::nullopt; }
    std::optional<std::string> Unprotect(std::string_view) override { return std::nullopt; }
};

}  // namespace

std::unique_ptr<Files> MakePlatformFiles() { return std::make_unique<PosixFiles>(); }

std::unique_ptr<DataProtection> MakePlatformProtection() {
    return std::make_unique<NoProtection>();
}

}  // namespace ew::store
