// Win32 files and the current user's data protection.
#include <windows.h>
// After <windows.h>, whose types it uses.
#include <wincrypt.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "store/Platform.h"
#include "win/Unique.h"

namespace ew::store {

namespace {

// What the data-protection functions hand out: wiped (it may hold a password) and freed.
struct ProtectedBlob {
    DATA_BLOB blob{0, nullptr};
    win::UniqueHLocal memory;  // owns blob.pbData once the call has filled it in
    ~ProtectedBlob() {
        if (blob.pbData) WipeBytes(blob.pbData, blob.cbData);
    }
    DATA_BLOB* Out() { return &blob; }
    void Own() { memory.Reset(blob.pbData); }
};

// The system's one-line text for `error` in the ANSI code page, without its line break.
std::string SystemReason(DWORD error) {
    char* text = nullptr;
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    const win::UniqueHLocal owner(text);
    std::string reason = length && text ? std::string(text, length) : std::string();
    while (!reason.empty() &&
           (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' '))
        reason.pop_back();
    if (reason.empty()) reason = "system error " + std::to_string(error);
    return reason;
}

FileRead Failure(FileRead& result, DWORD error) {
    result.bytes.clear();
    result.status = (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                        ? FileRead::Status::NotFound
                        : FileRead::Status::Failed;
    result.reason = SystemReason(error);
    return std::move(result);
}

FileDone Failed(DWORD error) { return FileDone::Failed(SystemReason(error)); }

class Win32NewFile : public NewFile {
public:
    explicit Win32NewFile(win::UniqueFile file) : file_(std::move(file)) {}

    FileDone Write(std::string_view bytes) override { return WriteAll(bytes, nullptr); }

    // A write at an offset moves the file's pointer past what it wrote: it is put back, also
    // after a failure, and the first failure is the one returned.
    FileDone WriteAt(uint64_t offset, std::string_view bytes) override {
        LARGE_INTEGER next{};
        if (!SetFilePointerEx(file_.Get(), LARGE_INTEGER{}, &next, FILE_CURRENT))
            return Failed(GetLastError());
        FileDone done = WriteAll(bytes, &offset);
        if (!SetFilePointerEx(file_.Get(), next, nullptr, FILE_BEGIN) && done)
            done = Failed(GetLastError());
        return done;
    }

    FileDone Flush() override {
        if (!FlushFileBuffers(file_.Get())) return Failed(GetLastError());
        return {};
    }

    // Closed here, not by the owner: a close can report a late write error.
    FileDone Close() override {
        if (!CloseHandle(file_.Release())) return Failed(GetLastError());
        return {};
    }

private:
    // Writes all of `bytes` where the file's pointer stands, or from `*offset` on when given.
    FileDone WriteAll(std::string_view bytes, uint64_t* offset) {
        const char* p = bytes.data();
        size_t left = bytes.size();
        while (left > 0) {
            const DWORD part = left > 0x10000000 ? 0x10000000 : static_cast<DWORD>(left);
            OVERLAPPED at{};
            if (offset) {
                at.Offset = static_cast<DWORD>(*offset);
                at.OffsetHigh = static_cast<DWORD>(*offset >> 32);
            }
            DWORD written = 0;
            if (!WriteFile(file_.Get(), p, part, &written, offset ? &at : nullptr))
                return Failed(GetLastError());
            if (written == 0) return Failed(ERROR_DISK_FULL);
            p += written;
            left -= written;
            if (offset) *offset += written;
        }
        return {};
    }

    win::UniqueFile file_;
};

class Win32Lock : public FileLock {
public:
    explicit Win32Lock(win::UniqueFile file) : file_(std::move(file)) {}

private:
    win::UniqueFile file_;
};

FileStamp StampOf(const FILETIME& written, DWORD sizeHigh, DWORD sizeLow) {
    FileStamp stamp;
    stamp.size = (uint64_t(sizeHigh) << 32) | sizeLow;
    stamp.writeTime =
        static_cast<int64_t>((uint64_t(written.dwHighDateTime) << 32) | written.dwLowDateTime);
    return stamp;
}

class Win32Files : public Files {
public:
    FileRead ReadAll(const std::string& path) override { return Read(path, SIZE_MAX); }

    FileRead ReadStart(const std::string& path, size_t count) override { return Read(path, count); }

    FileRead ReadAt(const std::string& path, uint64_t offset, size_t count) override {
        return Read(path, count, offset);
    }

    FileRead ReadInPieces(const std::string& path, size_t pieceBytes,
                          const std::function<void(std::string_view)>& take) override {
        FileRead result;
        const win::UniqueFile file = OpenForReading(path, result);
        if (!file) return result;
        // One buffer, filled again for every piece: it stays in the processor's cache while the
        // reader looks at it.
        // No larger than the file (one more byte tells its end from a file that grew meanwhile).
        const uint64_t room = (std::min<uint64_t>)(result.stamp.size + 1, 0x10000000);
        std::string piece((std::max)((std::min)(pieceBytes, static_cast<size_t>(room)), size_t{1}),
                          '\0');
        for (;;) {
            DWORD read = 0;
            if (!ReadFile(file.Get(), piece.data(), static_cast<DWORD>(piece.size()), &read,
                          nullptr)) {
                return Failure(result, GetLastError());
            }
            if (read == 0) break;
            take(std::string_view(piece.data(), read));
        }
        result.status = FileRead::Status::Read;
        return result;
    }

    FileRead Stat(const std::string& path) override {
        // From the folder's entry: a file held open without sharing still tells its stamp.
        FileRead result;
        WIN32_FILE_ATTRIBUTE_DATA info{};
        if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &info))
            return Failure(result, GetLastError());
        if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            return Failure(result, ERROR_ACCESS_DENIED);
        result.stamp = StampOf(info.ftLastWriteTime, info.nFileSizeHigh, info.nFileSizeLow);
        result.status = FileRead::Status::Read;
        return result;
    }

    std::unique_ptr<NewFile> CreateNew(const std::string& path, FileDone& done) override {
        // Whatever is there goes first, and the name is then taken only if it is still free.
        Remove(path);
        win::UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            done = Failed(GetLastError());
            return nullptr;
        }
        done = FileDone{};
        return std::make_unique<Win32NewFile>(std::move(file));
    }

    FileDone Replace(const std::string& from, const std::string& to) override {
        if (!MoveFileExA(from.c_str(), to.c_str(),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return Failed(GetLastError());
        }
        return {};
    }

    // MOVEFILE_WRITE_THROUGH returns only once the rename is on the disk.
    FileDone FlushFolder(const std::string&) override { return {}; }

    void Remove(const std::string& path) override {
        const DWORD attributes = GetFileAttributesA(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return;
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (RemoveDirectoryA(path.c_str())) return;
            for (int n = 1; n < 1000; ++n) {
                const std::string aside = path + ".aside" + (n == 1 ? "" : std::to_string(n));
                if (GetFileAttributesA(aside.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
                if (MoveFileA(path.c_str(), aside.c_str())) return;
            }
            return;
        }
        if (attributes & FILE_ATTRIBUTE_READONLY)
            SetFileAttributesA(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
        DeleteFileA(path.c_str());
    }

    std::unique_ptr<FileLock> Lock(const std::string& path, unsigned waitMilliseconds,
                                   FileDone& done) override {
        // The hold is an open handle that shares nothing and deletes the file as it closes: the
        // system closes it when the process ends, however that ends, so a lock file is left
        // behind only by a lost power, and one left so is simply opened and taken.
        const ULONGLONG until = GetTickCount64() + waitMilliseconds;
        bool clearedAway = false;
        for (;;) {
            win::UniqueFile file(
                CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
            if (file) {
                done = FileDone{};
                return std::make_unique<Win32Lock>(std::move(file));
            }
            const DWORD error = GetLastError();
            const DWORD attributes = GetFileAttributesA(path.c_str());
            const bool noneOfOurs =
                attributes != INVALID_FILE_ATTRIBUTES &&
                (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0;
            if (!clearedAway && error == ERROR_ACCESS_DENIED && noneOfOurs) {
                clearedAway = true;
                Remove(path);
                continue;
            }
            if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) {
                done = Failed(error);
                return nullptr;
            }
            if (GetTickCount64() >= until) {
                done = FileDone::Failed("held by another program");
                return nullptr;
            }
            Sleep(10);
        }
    }

private:
    // Opens the file for reading, others may read it too, and notes its stamp in `result`; on
    // failure an empty owner, with `result` saying why.
    static win::UniqueFile OpenForReading(const std::string& path, FileRead& result) {
        win::UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!file || !GetFileInformationByHandle(file.Get(), &info)) {
            result = Failure(result, GetLastError());
            return {};
        }
        result.stamp = StampOf(info.ftLastWriteTime, info.nFileSizeHigh, info.nFileSizeLow);
        return file;
    }

    // One buffer of the file's size from `offset` on (or of `limit`), filled by as few reads as
    // the system allows.
    static FileRead Read(const std::string& path, size_t limit, uint64_t offset = 0) {
        FileRead result;
        const win::UniqueFile file = OpenForReading(path, result);
        if (!file) return result;
        const uint64_t left = result.stamp.size - (std::min)(result.stamp.size, offset);
        if ((std::min)(left, uint64_t{limit}) > 0x7FFFFFFF)
            return Failure(result, ERROR_NOT_ENOUGH_MEMORY);
        LARGE_INTEGER at{};
        at.QuadPart = static_cast<LONGLONG>(offset);
        if (offset > 0 && !SetFilePointerEx(file.Get(), at, nullptr, FILE_BEGIN))
            return Failure(result, GetLastError());
        result.bytes.resize(static_cast<size_t>((std::min)(left, uint64_t{limit})));
        size_t have = 0;
        while (have < limit) {
            if (have == result.bytes.size()) {
                // The size the file had is read: a small probe tells its end from a file that
                // grew meanwhile, without moving the whole buffer for nothing.
                char probe[4096];
                DWORD read = 0;
                const DWORD want = static_cast<DWORD>((std::min)(sizeof probe, limit - have));
                if (!ReadFile(file.Get(), probe, want, &read, nullptr))
                    return Failure(result, GetLastError());
                if (read == 0) break;
                result.bytes.append(probe, read);
                have += read;
                continue;
            }
            DWORD read = 0;
            if (!ReadFile(file.Get(), result.bytes.data() + have,
                          static_cast<DWORD>(result.bytes.size() - have), &read, nullptr)) {
                return Failure(result, GetLastError());
            }
            if (read == 0) break;
            have += read;
        }
        result.bytes.resize(have);
        result.status = FileRead::Status::Read;
        return result;
    }
};

// Each seal and unseal asks the system's cryptographic provider; without a context of its
// own held open, the provider may be loaded and set up again for every call (several times the
// cost of the seal itself under some systems). One context is acquired on the first seal of the
// process, never inside DllMain, and kept to the process's end: releasing it would unload the
// provider, which must not happen from DllMain, where static objects end.
void KeepCryptoProviderLoaded() {
    static const bool held = [] {
        HCRYPTPROV provider = 0;
        return CryptAcquireContextA(&provider, nullptr, nullptr, PROV_RSA_FULL,
                                    CRYPT_VERIFYCONTEXT | CRYPT_SILENT) != 0;
    }();
    (void)held;
}

class Win32Seal : public PasswordSeal {
public:
    std::optional<std::string> Seal(std::string_view plain) override {
        KeepCryptoProviderLoaded();
        DATA_BLOB in{static_cast<DWORD>(plain.size()),
                     reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
        ProtectedBlob out;
        if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                              out.Out())) {
            return std::nullopt;
        }
        out.Own();
        const DWORD flags = CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF;
        DWORD length = 0;
        if (!CryptBinaryToStringA(out.blob.pbData, out.blob.cbData, flags, nullptr, &length) ||
            length == 0) {
            return std::nullopt;
        }
        std::string text(length, '\0');
        if (!CryptBinaryToStringA(out.blob.pbData, out.blob.cbData, flags, text.data(), &length)) {
            return std::nullopt;
        }
        text.resize(length);  // the second call gives the length without the terminator
        return text;
    }

    std::optional<PlainText> Unseal(std::string_view sealed) override {
        if (sealed.empty()) return std::nullopt;
        KeepCryptoProviderLoaded();
        DWORD size = 0;
        if (!CryptStringToBinaryA(sealed.data(), static_cast<DWORD>(sealed.size()),
                                  CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr)) {
            return std::nullopt;
        }
        std::string blobBytes(size, '\0');
        if (!CryptStringToBinaryA(sealed.data(), static_cast<DWORD>(sealed.size()),
                                  CRYPT_STRING_BASE64, reinterpret_cast<BYTE*>(blobBytes.data()),
                                  &size, nullptr, nullptr)) {
            return std::nullopt;
        }
        DATA_BLOB in{size, reinterpret_cast<BYTE*>(blobBytes.data())};
        ProtectedBlob out;
        if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                                out.Out())) {
            return std::nullopt;
        }
        out.Own();
        return PlainText(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
    }
};

}  // namespace

std::unique_ptr<Files> MakePlatformFiles() { return std::make_unique<Win32Files>(); }

std::unique_ptr<PasswordSeal> MakePlatformSeal() { return std::make_unique<Win32Seal>(); }

}  // namespace ew::store
