// POSIX files for the native build (the tool and the tests); no data protection.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "store/Platform.h"

namespace ew {

namespace {

class PosixFiles : public Files {
public:
    std::optional<std::string> ReadAll(const std::string& path) override {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) return std::nullopt;
        return bytes;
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
        return std::rename(from.c_str(), to.c_str()) == 0;
    }

    void Remove(const std::string& path) override { ::unlink(path.c_str()); }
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

}  // namespace ew
