// Win32 files and the current user's data protection.
#include <windows.h>
// After <windows.h>, whose types it uses.
#include <wincrypt.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "store/FileReads.h"
#include "store/Platform.h"
#include "win/CodePage.h"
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

// Whether `error` says that the file, or a folder on its way, is not there.
bool Missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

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

// What a lock file holds once its maker has the lock: it tells a lock file of ours from any other
// file that a name could lead to.
constexpr std::string_view kLockMark = "Entrywarden lock\r\n";

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The system's lock on the lock file's first byte: another process's LockFileEx sees it, and Wine
// takes it as a POSIX record lock on the file, which the native build's lock sees too. The system
// lets go of it when the process ends, however that ends.
bool LockFirstByte(HANDLE file) {
    OVERLAPPED at{};
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

// Whether `file` holds, from its start, exactly `mark`.
bool HoldsMark(HANDLE file, std::string_view mark) {
    std::string bytes(mark.size() + 1, '\0');
    OVERLAPPED at{};
    DWORD read = 0;
    if (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, &at)) return false;
    return std::string_view(bytes.data(), read) == mark;
}

class Win32Lock : public FileLock {
public:
    explicit Win32Lock(win::UniqueFile file) : file_(std::move(file)) {}
    // The lock file goes with the hold, deleted through this handle (the file that was locked,
    // never what a name leads to now), but only when it is one of ours: a link to a file
    // elsewhere that Wine shows as that file leads here too, and that file stays as it was.
    ~Win32Lock() override {
        if (HoldsMark(file_.Get(), kLockMark)) {
            FILE_DISPOSITION_INFO dispose{TRUE};
            SetFileInformationByHandle(file_.Get(), FileDispositionInfo, &dispose, sizeof dispose);
        }
        OVERLAPPED at{};
        UnlockFileEx(file_.Get(), 0, 1, 0, &at);
    }

private:
    win::UniqueFile file_;
};

// The volume and index of the file that `file` is open on.
bool IdentityOf(HANDLE file, BY_HANDLE_FILE_INFORMATION& info) {
    return GetFileInformationByHandle(file, &info) != 0;
}

// Whether `path` still leads to the file that `file` is open on.
bool NameLeadsTo(const std::string& path, HANDLE file) {
    const win::UniqueFile named(CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION held{};
    BY_HANDLE_FILE_INFORMATION there{};
    return named && IdentityOf(file, held) && IdentityOf(named.Get(), there) &&
           held.dwVolumeSerialNumber == there.dwVolumeSerialNumber &&
           held.nFileIndexHigh == there.nFileIndexHigh && held.nFileIndexLow == there.nFileIndexLow;
}

// The folder part of `path`, with its separator.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? ".\\" : path.substr(0, slash + 1);
}

FileStamp StampOf(const FILETIME& written, DWORD sizeHigh, DWORD sizeLow) {
    FileStamp stamp;
    stamp.size = (uint64_t(sizeHigh) << 32) | sizeLow;
    stamp.writeTime =
        static_cast<int64_t>((uint64_t(written.dwHighDateTime) << 32) | written.dwLowDateTime);
    return stamp;
}

class Win32FileForReading final : public FileForReading {
public:
    bool Open(const std::string& path, FileStamp& stamp) override {
        file_.Reset(CreateFileA(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!file_ || !GetFileInformationByHandle(file_.Get(), &info)) {
            error_ = GetLastError();
            return false;
        }
        stamp = StampOf(info.ftLastWriteTime, info.nFileSizeHigh, info.nFileSizeLow);
        return true;
    }

    // A read at an offset on a handle opened for plain (not overlapped) reads: the system reads
    // there and returns once the bytes are in.
    bool ReadAt(uint64_t offset, char* to, size_t count, size_t& read) override {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        const DWORD want = count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(count);
        if (!ReadFile(file_.Get(), to, want, &got, &at)) {
            error_ = GetLastError();
            // At or past the end, a read at an offset fails where a plain read gives nothing.
            if (error_ != ERROR_HANDLE_EOF) return false;
            got = 0;
        }
        read = got;
        return true;
    }

    void NoteNoRoom() override { error_ = ERROR_NOT_ENOUGH_MEMORY; }

    FileRead Failure() const override {
        FileRead result;
        result.status = Missing(error_) ? FileRead::Status::NotFound : FileRead::Status::Failed;
        result.reason = SystemReason(error_);
        return result;
    }

private:
    win::UniqueFile file_;
    DWORD error_ = ERROR_SUCCESS;
};

class Win32Files : public FilesReadThrough<Win32FileForReading> {
public:
    FileStat Stat(const std::string& path) override {
        // From the folder's entry: a file held open without sharing still tells its stamp.
        FileStat result;
        WIN32_FILE_ATTRIBUTE_DATA info{};
        const DWORD error =
            !GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &info) ? GetLastError()
            : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)              ? ERROR_ACCESS_DENIED
                                                                              : ERROR_SUCCESS;
        if (error != ERROR_SUCCESS) {
            result.status = Missing(error) ? FileStat::Status::NotFound : FileStat::Status::Failed;
            result.reason = SystemReason(error);
            return result;
        }
        result.stamp = StampOf(info.ftLastWriteTime, info.nFileSizeHigh, info.nFileSizeLow);
        result.status = FileStat::Status::Exists;
        return result;
    }

    std::unique_ptr<NewFile> CreateNew(const std::string& path, FileDone& done) override {
        // Whatever is there goes first, and the name is then taken only if it is still free.
        Remove(path);
        win::UniqueFile file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                         FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file && GetLastError() == ERROR_FILE_EXISTS && ClearedLinkToNowhere(path)) {
            file.Reset(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
        }
        if (!file) {
            done = Failed(GetLastError());
            return nullptr;
        }
        done = FileDone{};
        return std::make_unique<Win32NewFile>(std::move(file));
    }

    // A file that another program holds open (a reader, a virus scanner) cannot be replaced
    // meanwhile (under Wine not even when that program shares deleting it): such a hold is short,
    // so the replace tries again for about a second. A folder at `to` is never replaced.
    FileDone Replace(const std::string& from, const std::string& to) override {
        const ULONGLONG until = GetTickCount64() + kReplaceRetryMilliseconds;
        for (;;) {
            if (MoveFileExA(from.c_str(), to.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                return {};
            }
            const DWORD error = GetLastError();
            const DWORD there = GetFileAttributesA(to.c_str());
            const bool held = (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) &&
                              there != INVALID_FILE_ATTRIBUTES &&
                              !(there & FILE_ATTRIBUTE_DIRECTORY);
            if (!held || GetTickCount64() >= until) return Failed(error);
            Sleep(10);
        }
    }

    // The folder's own buffers, flushed through a handle to it, which the system allows only on a
    // handle that may write (MOVEFILE_WRITE_THROUGH alone does not reach the disk under Wine: it
    // flushes nothing).
    FileDone FlushFolder(const std::string& path) override {
        const win::UniqueFile folder(CreateFileA(FolderOf(path).c_str(), GENERIC_WRITE, kShareAll,
                                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                                 nullptr));
        if (!folder) return Failed(GetLastError());
        if (!FlushFileBuffers(folder.Get())) return Failed(GetLastError());
        return {};
    }

    // Nothing is deleted or renamed through a name that may lead elsewhere. A link that the system
    // shows as one (a reparse point) is deleted through a handle to the link itself. Anything else
    // that is no folder is taken off its name by moving a new empty file of ours over it (a move
    // replaces the name, whatever it leads to) and deleting that file through its own handle:
    // under Wine a Unix link to a file looks like that file, and a delete by its name deletes the
    // file it leads to. A link to a folder that Wine shows cannot be removed without touching the
    // folder it leads to: it is left where it is.
    void Remove(const std::string& path) override {
        const DWORD attributes = GetFileAttributesA(path.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return;
        if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            if (!RemoveLinkItself(path) && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) MoveOver(path);
            return;
        }
        if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (RemoveDirectoryA(path.c_str())) return;
            for (int n = 1; n < 1000; ++n) {
                const std::string aside = path + ".aside" + (n == 1 ? "" : std::to_string(n));
                if (GetFileAttributesA(aside.c_str()) != INVALID_FILE_ATTRIBUTES) continue;
                if (MoveFileA(path.c_str(), aside.c_str())) return;
            }
            return;
        }
        if (MoveOver(path)) return;
        if (attributes & FILE_ATTRIBUTE_READONLY) {
            SetFileAttributesA(path.c_str(), attributes & ~DWORD{FILE_ATTRIBUTE_READONLY});
            MoveOver(path);
        }
    }

    // The hold is the system's lock on the first byte of the file at `path`, made there anew when
    // nothing is there. A lock file left by a process that ended is no longer locked and is simply
    // taken. The holder deletes the file before it lets go; a waiter that opened it before then
    // finds, once it has the lock, that the name no longer leads to it, and starts again.
    std::unique_ptr<FileLock> Lock(const std::string& lockPath, unsigned waitMilliseconds,
                                   FileDone& done) override {
        const std::string path = LockFileFor(lockPath);
        const ULONGLONG until = GetTickCount64() + waitMilliseconds;
        bool clearedAway = false;
        int deniedWithNothingThere = 0;
        for (;;) {
            bool made = true;
            win::UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                             kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                             nullptr));
            DWORD error = file ? ERROR_SUCCESS : GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) {
                made = false;
                const DWORD attributes = GetFileAttributesA(path.c_str());
                const bool noneOfOurs =
                    attributes != INVALID_FILE_ATTRIBUTES &&
                    (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY |
                                   FILE_ATTRIBUTE_REPARSE_POINT)) != 0;
                if (noneOfOurs) {
                    if (clearedAway) {
                        done = FileDone::Failed("the lock file's name is taken");
                        return nullptr;
                    }
                    clearedAway = true;
                    Remove(path);
                    continue;
                }
                file.Reset(CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                                       kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                       nullptr));
                error = file ? ERROR_SUCCESS : GetLastError();
                // Gone since (its holder let go), or a link that leads nowhere: made anew, after
                // the link is cleared away.
                if (error == ERROR_FILE_NOT_FOUND && !clearedAway) {
                    clearedAway = true;
                    ClearedLinkToNowhere(path);
                    continue;
                }
            }
            if (!file) {
                if (error == ERROR_ACCESS_DENIED &&
                    GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES &&
                    GetLastError() == ERROR_FILE_NOT_FOUND) {
                    // Nothing is there and nothing may be made: no holder to wait for. (A lock
                    // file just deleted by its holder can look so once.)
                    if (++deniedWithNothingThere >= 3) {
                        done = Failed(error);
                        return nullptr;
                    }
                    continue;
                }
                // A lock file whose holder is deleting it is denied until it is gone.
                if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION &&
                    error != ERROR_FILE_NOT_FOUND) {
                    done = Failed(error);
                    return nullptr;
                }
            } else if (LockFirstByte(file.Get())) {
                if (NameLeadsTo(path, file.Get())) {
                    if (made) {
                        DWORD written = 0;
                        WriteFile(file.Get(), kLockMark.data(),
                                  static_cast<DWORD>(kLockMark.size()), &written, nullptr);
                    }
                    done = FileDone{};
                    return std::make_unique<Win32Lock>(std::move(file));
                }
                OVERLAPPED at{};
                UnlockFileEx(file.Get(), 0, 1, 0, &at);
                continue;
            } else if (GetLastError() != ERROR_LOCK_VIOLATION) {
                done = Failed(GetLastError());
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
    // The lock file for the lock at `path`: `path`, or `path` + ".1" while a link to a folder that
    // cannot be removed as itself is there (under Wine, where the native build, which sees the
    // link, takes the same other name).
    static std::string LockFileFor(const std::string& path) {
        const DWORD attributes = GetFileAttributesA(path.c_str());
        const DWORD link = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & link) != link) return path;
        if (RemoveLinkItself(path)) return path;
        return path + ".1";
    }

    // How long a replace tries again while another program holds the file it replaces.
    static constexpr ULONGLONG kReplaceRetryMilliseconds = 1000;

    // Deletes the link at `path` through a handle to the link itself; false when the handle the
    // system gives is no link (Wine opens what the link leads to) or the delete fails.
    static bool RemoveLinkItself(const std::string& path) {
        const win::UniqueFile link(CreateFileA(
            path.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
            FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (!link ||
            !GetFileInformationByHandleEx(link.Get(), FileAttributeTagInfo, &tag, sizeof tag) ||
            !(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || tag.ReparseTag == 0) {
            return false;
        }
        FILE_DISPOSITION_INFO dispose{TRUE};
        return SetFileInformationByHandle(link.Get(), FileDispositionInfo, &dispose,
                                          sizeof dispose) != 0;
    }

    // Moves a new empty file over `path` and deletes it (it is deleted as its handle closes, also
    // when the move fails); false when the move fails. The move goes through the file's own
    // handle, so that the delete follows it to its new name.
    static bool MoveOver(const std::string& path) {
        const std::optional<std::wstring> name = win::ToUtf16(path, CP_ACP);
        if (!name) return false;
        for (int n = 1; n < 100; ++n) {
            const std::string ours = path + ".gone" + (n == 1 ? "" : std::to_string(n));
            const win::UniqueFile file(
                CreateFileA(ours.c_str(), GENERIC_WRITE | DELETE, kShareAll, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
            if (!file) {
                if (GetLastError() == ERROR_FILE_EXISTS) continue;
                return false;
            }
            std::string info(sizeof(FILE_RENAME_INFO) + name->size() * sizeof(wchar_t), '\0');
            auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(info.data());
            rename->ReplaceIfExists = TRUE;
            rename->FileNameLength = static_cast<DWORD>(name->size() * sizeof(wchar_t));
            std::copy(name->begin(), name->end(), rename->FileName);
            if (SetFileInformationByHandle(file.Get(), FileRenameInfo, rename,
                                           static_cast<DWORD>(info.size()))) {
                return true;
            }
            // A system that takes no plain path there: the move by name, which the delete on
            // close follows on Windows.
            const DWORD error = GetLastError();
            if (error != ERROR_INVALID_PARAMETER && error != ERROR_INVALID_NAME) return false;
            return MoveFileExA(ours.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
        }
        return false;
    }

    // A name taken by what has no attributes of its own is a link that leads nowhere (Wine shows it
    // so): it is moved over. True when something was there to clear.
    static bool ClearedLinkToNowhere(const std::string& path) {
        if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return false;
        return MoveOver(path);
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
