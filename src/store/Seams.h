// The small interfaces through which the portable core meets the host and the platform.
// Each has one Windows implementation and test doubles.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ew {

// The host's services as the commands use them.
class HostServices {
public:
    virtual ~HostServices() = default;

    // Shows `text` (ANSI, may hold line feeds) in a modal message box; returns the button id.
    virtual int ShowMessage(const char* text, unsigned flags) = 0;

    // Asks the host for the data directory (Query code 19), runs `work` with it, then hands the
    // text back to the host, exactly once, also when `work` throws. `work` gets nullptr when the
    // host handed out no usable directory (the query failed, or gave a null or empty text);
    // nothing is then handed back for a null text.
    virtual void WithDataDirectory(const std::function<void(const std::string* dir)>& work) = 0;
};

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

// Seals and unseals password values for the current user.
class DataProtection {
public:
    virtual ~DataProtection() = default;

    // The sealed form of `plain` as printable text (standard base64 of the protected blob, no
    // line breaks), or nullopt when sealing failed or is not possible here.
    virtual std::optional<std::string> Protect(std::string_view plain) = 0;

    // The plain bytes of a text made by Protect, or nullopt when it cannot be unsealed
    // (another user's, damaged, or not possible here).
    virtual std::optional<std::string> Unprotect(std::string_view sealed) = 0;
};

}  // namespace ew
