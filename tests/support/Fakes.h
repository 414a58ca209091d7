// Test doubles for the seams of the store: a host, an in-memory file system and a reversible
// data protection. Used by the native and the Windows test builds alike.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "store/Files.h"
#include "store/HostServices.h"
#include "store/PasswordSeal.h"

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

// An in-memory Files. Faults can be placed at any point: every byte written, every flush, every
// rename and every folder flush is one step, counted across calls; with `failAtStep` set to k,
// step k (from 0) fails and the call fails there, leaving what was written before it.
//
// It also models a power loss, as a disk does: once StartPowerModel has run, PowerLoss leaves
// only what a flush made durable. A file's bytes survive as they were at its last flush, and a
// name (a new file's, a rename's, a removal) survives only once its folder was flushed after it.
class MemoryFiles : public store::Files {
public:
    // What a reader sees now. A test may put files here; while the power model runs it must not.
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
    // The step at which the power goes: it and every step after it fail, and nothing more is
    // created, renamed or removed, as if the machine had stopped there.
    std::optional<size_t> cutAtStep;
    size_t steps = 0;

    // Each call, in order: "write PATH" (a new file), "replace FROM TO", "remove PATH", "read
    // PATH", "stat PATH", "flush folder PATH", "lock PATH".
    std::vector<std::string> log;

    // Stamps as a coarse clock gives them (FAT's two seconds, a time set back): every file of
    // one size has the same stamp, whatever its bytes. A reader that trusted stamps would take
    // a file changed at the same length for the one it saw.
    bool collidingStamps = false;

    // A file's stamp: its size, and as its write time a hash of its bytes (none with
    // collidingStamps), so that a file changed in any way (also by a test putting bytes straight
    // into `files`) has a stamp of its own.
    store::FileStamp StampOf(const std::string& bytes) const;

    store::FileRead ReadAll(const std::string& path) override;
    store::FileStat Stat(const std::string& path) override;
    std::unique_ptr<store::NewFile> CreateNew(const std::string& path,
                                              store::FileDone& done) override;
    store::FileDone Replace(const std::string& from, const std::string& to) override;
    store::FileDone FlushFolder(const std::string& path) override;
    void Remove(const std::string& path) override;
    // Held by one holder at a time; another is refused at once (there is only one thread to
    // wait on).
    std::unique_ptr<store::FileLock> Lock(const std::string& path, unsigned waitMilliseconds,
                                          store::FileDone& done) override;

    bool Has(const std::string& path) const { return files.count(path) != 0; }
    bool Locked(const std::string& path) const { return held_.count(path) != 0; }

    // Takes every file there now as on the disk, and from now on follows what is durable.
    void StartPowerModel();
    // The power goes: `files` becomes what the disk holds, and the power comes back (no more
    // cut, the model runs on).
    void PowerLoss();

private:
    friend class MemoryNewFile;
    struct Node {
        std::string synced;  // the bytes as of the last flush
    };
    bool Step();  // counts one step; false when it is the one to fail
    bool Cut() const { return cutAtStep && steps > *cutAtStep; }
    static std::string FolderOf(const std::string& path);

    bool powerModel_ = false;
    std::map<std::string, std::shared_ptr<Node>> nodes_;    // the names now
    std::map<std::string, std::shared_ptr<Node>> durable_;  // the names on the disk
    std::set<std::string> held_;
};

// Seals reversibly for one user: the sealed text is the base64 of the user's name, a colon and
// the plain bytes, so it never contains the plain text as it is. Unseals only what a protection
// of the same user sealed.
class ReversibleSeal : public store::PasswordSeal {
public:
    explicit ReversibleSeal(std::string user = "me") : user_(std::move(user)) {}

    bool failSeal = false;
    bool failUnseal = false;
    int sealCalls = 0;
    int unsealCalls = 0;

    std::optional<std::string> Seal(std::string_view plain) override;
    std::optional<store::PlainText> Unseal(std::string_view sealed) override;

private:
    std::string user_;
};

// Helpers for tests that look at bytes.
std::string Base64(std::string_view bytes);
std::optional<std::string> FromBase64(std::string_view text);

}  // namespace ew::test
