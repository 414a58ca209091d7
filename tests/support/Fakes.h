// Test doubles for the seams of the store: a host, an in-memory file system and a reversible
// data protection. Used by the native and the Windows test builds alike.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "store/DataProtection.h"
#include "store/Files.h"
#include "store/HostServices.h"

namespace ew::test {

// Records every message and answers from a queue; hands out a settable data directory.
class FakeHost : public store::HostServices {
public:
    struct Message {
        std::string text;
        unsigned flags = 0;
    };

    // Every message shown, in order.
    std::vector<Message> messages;
    // The answers to give, first to last; when empty, 6 (IDYES) for a box with MB_YESNO and 1
    // (IDOK) for any other.
    std::deque<int> answers;
    // Called with each message as it is shown, before it is answered: a test looks at what the
    // command holds while the user reads it.
    std::function<void(const Message&)> onMessage;

    // The text the host hands out for the data directory. nullopt: the query gives no text (as
    // when it fails), so nothing is handed out or back. "" is handed out (and must come back)
    // but is no usable directory.
    std::optional<std::string> dataDirectory;
    // How often a directory text was handed out and handed back.
    int directoryHandOuts = 0;
    int directoryHandBacks = 0;

    FakeHost() = default;
    explicit FakeHost(std::string directory) : dataDirectory(std::move(directory)) {}

    int ShowMessage(const char* text, unsigned flags) override;
    void WithDataDirectory(const std::function<void(const std::string* dir)>& work) override;
};

// An in-memory Files. Faults can be placed at any point: every byte written, every flush and
// every rename is one step, counted across calls; with `failAtStep` set to k, step k (from 0)
// fails and the call fails there, leaving what was written before it.
class MemoryFiles : public store::Files {
public:
    std::map<std::string, std::string> files;

    // Faults for every call of their kind.
    bool failReads = false;        // a read fails as a file held open without sharing does (its
                                   // stamp can still be asked for, as from the folder's entry)
    bool failOnlyExisting = true;  // ... but a missing file still reads as missing
    bool failWrites = false;       // nothing is written; the file is created empty
    bool failFlushes = false;      // the bytes are written, the flush fails
    bool failRenames = false;
    // The step that fails, counted from 0 over all calls since the last reset of `steps`.
    std::optional<size_t> failAtStep;
    size_t steps = 0;

    // Each call, in order: "write PATH", "replace FROM TO", "remove PATH", "read PATH", "read
    // start PATH", "stat PATH".
    std::vector<std::string> log;

    // A file's stamp: its size, and as its write time a hash of its bytes, so that a file changed
    // in any way (also by a test putting bytes straight into `files`) has a stamp of its own.
    static store::FileStamp StampOf(const std::string& bytes);

    store::FileRead ReadAll(const std::string& path) override;
    store::FileRead ReadStart(const std::string& path, size_t count) override;
    store::FileRead Stat(const std::string& path) override;
    bool WriteAndFlush(const std::string& path, std::string_view bytes) override;
    bool Replace(const std::string& from, const std::string& to) override;
    void Remove(const std::string& path) override;

    bool Has(const std::string& path) const { return files.count(path) != 0; }

private:
    bool Step();  // counts one step; false when it is the one to fail
    store::FileRead Read(const std::string& path, size_t limit);
};

// Seals reversibly for one user: the sealed text is the base64 of the user's name, a colon and
// the plain bytes, so it never contains the plain text as it is. Unseals only what a protection
// of the same user sealed.
class ReversibleProtection : public store::DataProtection {
public:
    explicit ReversibleProtection(std::string user = "me") : user_(std::move(user)) {}

    bool failProtect = false;
    bool failUnprotect = false;
    int protectCalls = 0;
    int unprotectCalls = 0;

    std::optional<std::string> Protect(std::string_view plain) override;
    std::optional<std::string> Unprotect(std::string_view sealed) override;

private:
    std::string user_;
};

// Helpers for tests that look at bytes.
std::string Base64(std::string_view bytes);
std::optional<std::string> FromBase64(std::string_view text);

}  // namespace ew::test
