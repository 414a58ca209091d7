#include "Fakes.h"

#include <functional>

namespace ew::test {

using store::FileRead;

namespace {
constexpr unsigned kYesNo = 0x4;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

int FakeHost::ShowMessage(const char* text, unsigned flags) {
    messages.push_back({text ? text : "", flags});
    // The callback runs before `answers` is looked at, so it can still queue the reply to this
    // very message.
    if (onMessage) onMessage(messages.back());
    if (!answers.empty()) {
        int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    // With no answer queued, the low four bits of `flags` choose the reply: 0x24 & 0xF is 4, which
    // gives 6, while 0x10 gives 1.
    return (flags & 0xF) == kYesNo ? 6 : 1;
}

// `work` gets null both when no directory is set and when it is set but empty; only the second
// case counts as a hand-out.
void FakeHost::WithDataDirectory(const std::function<void(const std::string* dir)>& work) {
    if (!dataDirectory) {
        work(nullptr);
        return;
    }
    ++directoryHandOuts;
    // Counted in a destructor, so the hand-back is recorded after `work` has finished, even when
    // it throws.
    struct HandBack {
        int& count;
        ~HandBack() { ++count; }
    } handBack{directoryHandBacks};
    work(dataDirectory->empty() ? nullptr : &*dataDirectory);
}

// Every call uses up a number, failing or not. With `cutAtStep` 3, steps 0 to 2 succeed and all
// later ones fail; with `failAtStep` 3, only step 3 fails.
bool MemoryFiles::Step() {
    const size_t step = steps++;
    if (cutAtStep && step >= *cutAtStep) return false;
    return !(failAtStep && *failAtStep == step);
}

// The separator stays on: "d/x.dat" gives "d/". A bare name gives an empty folder, which all bare
// names share.
std::string MemoryFiles::FolderOf(const std::string& path) {
    const size_t end = path.find_last_of("\\/");
    return end == std::string::npos ? std::string() : path.substr(0, end + 1);
}

FileRead MemoryFiles::ReadAll(const std::string& path) {
    log.push_back("read " + path);
    FileRead result;
    auto it = files.find(path);
    // With `failOnlyExisting`, a missing file gets past the failure and is reported as any missing
    // file is.
    if (failReads && (it != files.end() || !failOnlyExisting)) {
        result.status = FileRead::Status::Failed;
        result.reason = "Sharing violation";
        return result;
    }
    if (it == files.end()) return result;
    result.status = FileRead::Status::Read;
    result.bytes = it->second;
    result.stamp = StampOf(it->second);
    return result;
}

store::FileStat MemoryFiles::Stat(const std::string& path) {
    log.push_back("stat " + path);
    store::FileStat result;
    auto it = files.find(path);
    if (it == files.end()) return result;
    result.status = store::FileStat::Status::Exists;
    result.stamp = StampOf(it->second);
    return result;
}

store::FileStamp MemoryFiles::StampOf(const std::string& bytes) const {
    store::FileStamp stamp;
    stamp.size = bytes.size();
    // Taking the time from the contents gives equal bytes equal stamps and normally tells apart
    // different bytes of the same length. With `collidingStamps`, only the size can differ.
    if (!collidingStamps) stamp.writeTime = static_cast<int64_t>(std::hash<std::string>()(bytes));
    return stamp;
}

// A file of MemoryFiles open for writing: its bytes go into the files' map as they are written.
class MemoryNewFile : public store::NewFile {
public:
    MemoryNewFile(MemoryFiles& files, std::string path) : files_(files), path_(std::move(path)) {}

    store::FileDone Write(std::string_view bytes) override {
        if (files_.failWrites) return store::FileDone::Failed("Input/output error");
        std::string& file = files_.files[path_];
        // One step per byte: if the third step of a five-byte write fails, the first two bytes
        // stay in the file.
        for (char byte : bytes) {
            if (!files_.Step()) return store::FileDone::Failed("No space left on device");
            file.push_back(byte);
        }
        return {};
    }

    store::FileDone WriteAt(uint64_t offset, std::string_view bytes) override {
        if (files_.failWrites) return store::FileDone::Failed("Input/output error");
        std::string& file = files_.files[path_];
        // The offset is checked first so that the subtraction can't wrap. In a file of 10 bytes, 3
        // bytes at offset 8 are refused (3 > 2) before a step is used; this call never lengthens
        // the file.
        if (offset > file.size() || bytes.size() > file.size() - offset)
            return store::FileDone::Failed("written past the end");
        for (char byte : bytes) {
            if (!files_.Step()) return store::FileDone::Failed("No space left on device");
            file[static_cast<size_t>(offset++)] = byte;
        }
        return {};
    }

    store::FileDone Flush() override {
        if (!files_.Step() || files_.failFlushes)
            return store::FileDone::Failed("Input/output error");
        auto node = files_.nodes_.find(path_);
        // Only here do written bytes become the ones a power loss leaves; later writes stay out of
        // `synced` until the next flush.
        if (files_.powerModel_ && node != files_.nodes_.end())
            node->second->synced = files_.files[path_];
        return {};
    }

    store::FileDone Close() override { return {}; }

private:
    MemoryFiles& files_;
    std::string path_;
};

std::unique_ptr<store::NewFile> MemoryFiles::CreateNew(const std::string& path,
                                                       store::FileDone& done) {
    log.push_back("write " + path);
    if (Cut()) {
        done = store::FileDone::Failed("the power is off");
        return nullptr;
    }
    files[path].clear();
    // A fresh node, not the old one emptied: `durable_` may still point to the old node, whose
    // synced bytes must survive until the folder is flushed.
    if (powerModel_) nodes_[path] = std::make_shared<Node>();
    done = {};
    return std::make_unique<MemoryNewFile>(*this, path);
}

store::FileDone MemoryFiles::Replace(const std::string& from, const std::string& to) {
    log.push_back("replace " + from + " " + to);
    if (failRenames || !Step()) return store::FileDone::Failed("Permission denied");
    auto it = files.find(from);
    if (it == files.end()) return store::FileDone::Failed("No such file or directory");
    files[to] = std::move(it->second);
    files.erase(from);
    if (powerModel_) {
        // The node moves with its synced bytes, but `durable_` keeps the old names until
        // FlushFolder, so a power loss in between undoes the rename.
        nodes_[to] = nodes_[from];
        nodes_.erase(from);
    }
    return {};
}

store::FileDone MemoryFiles::FlushFolder(const std::string& path) {
    log.push_back("flush folder " + path);
    if (!Step()) return store::FileDone::Failed("Input/output error");
    if (powerModel_) {
        const std::string folder = FolderOf(path);
        // The folder's durable names are dropped before the current ones are entered, so that
        // names removed or renamed away don't come back. Other folders keep theirs.
        for (auto it = durable_.begin(); it != durable_.end();)
            it = FolderOf(it->first) == folder ? durable_.erase(it) : std::next(it);
        for (const auto& [name, node] : nodes_)
            if (FolderOf(name) == folder) durable_[name] = node;
    }
    return {};
}

void MemoryFiles::Remove(const std::string& path) {
    log.push_back("remove " + path);
    if (Cut()) return;
    files.erase(path);
    // `durable_` is left alone: until the folder is flushed, a power loss brings the file back.
    nodes_.erase(path);
}

namespace {
// Holds the path in the shared set for as long as it lives, so the set must outlive it.
class MemoryLock : public store::FileLock {
public:
    MemoryLock(std::set<std::string>& held, std::string path)
        : held_(held), path_(std::move(path)) {}
    ~MemoryLock() override { held_.erase(path_); }

private:
    std::set<std::string>& held_;
    std::string path_;
};
}  // namespace

std::unique_ptr<store::FileLock> MemoryFiles::Lock(const std::string& path, unsigned,
                                                   store::FileDone& done) {
    log.push_back("lock " + path);
    // The cut is tested first, so a refused call leaves no path marked as held. A path already in
    // the set is refused at once, without waiting.
    if (Cut() || !held_.insert(path).second) {
        done = store::FileDone::Failed("held by another program");
        return nullptr;
    }
    done = {};
    return std::make_unique<MemoryLock>(held_, path);
}

void MemoryFiles::StartPowerModel() {
    powerModel_ = true;
    nodes_.clear();
    for (const auto& [name, bytes] : files) nodes_[name] = std::make_shared<Node>(Node{bytes});
    // The files present now count as fully durable. Both maps share the nodes, so flushing one of
    // these files is enough to make its new bytes durable.
    durable_ = nodes_;
}

void MemoryFiles::PowerLoss() {
    files.clear();
    nodes_ = durable_;
    for (auto& [name, node] : nodes_) files[name] = node->synced;
    // The power is back on for what the test does next; the step counter runs on from where it
    // was.
    cutAtStep.reset();
}

std::optional<std::string> ReversibleSeal::Seal(std::string_view plain) {
    ++sealCalls;
    if (failSeal) return std::nullopt;
    // Its copies of the plain text are zeroed as the seal's own are, so that a test of what
    // stays in memory sees the code under test only.
    store::PlainText tagged(user_ + ":");
    tagged += plain;
    return Base64(tagged);
}

std::optional<store::PlainText> ReversibleSeal::Unseal(std::string_view sealed) {
    ++unsealCalls;
    if (failUnseal) return std::nullopt;
    auto bytes = FromBase64(sealed);
    if (!bytes) return std::nullopt;
    const std::string tag = user_ + ":";
    std::optional<store::PlainText> plain;
    if (bytes->compare(0, tag.size(), tag) == 0)
        plain.emplace(std::string_view(*bytes).substr(tag.size()));
    store::WipeBytes(bytes->data(), bytes->capacity());
    return plain;
}

std::string Base64(std::string_view bytes) {
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        // Three bytes make four digits, highest bits first: "Man" is 0x4D616E and becomes "TWFu".
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(v >> shift) & 63]);
    }
    size_t rest = bytes.size() - i;
    // One byte left over gives two digits and "==", two give three digits and "=": "M" becomes
    // "TQ==", "Ma" becomes "TWE=".
    if (rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out.push_back(kAlphabet[(v >> 18) & 63]);
        out.push_back(kAlphabet[(v >> 12) & 63]);
        out.push_back(rest == 2 ? kAlphabet[(v >> 6) & 63] : '=');
        out.push_back('=');
    }
    return out;
}

std::optional<std::string> FromBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < text.size(); i += 4) {
        unsigned v = 0;
        int pad = 0;
        for (size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            unsigned digit = 0;
            // Padding counts only in the last two places of the last group, and no digit may
            // follow it: "TQ==" is read, "TQ=A" is refused.
            if (c == '=' && j >= 2 && i + 4 == text.size()) {
                ++pad;
            } else {
                if (pad) return std::nullopt;
                const char* p = c ? std::char_traits<char>::find(kAlphabet, 64, c) : nullptr;
                if (!p) return std::nullopt;
                digit = static_cast<unsigned>(p - kAlphabet);
            }
            v = (v << 6) | digit;
        }
        out.push_back(static_cast<char>(v >> 16));
        // Each "=" takes one byte off the group's three, so "TWE=" gives two bytes and "TQ==" one.
        if (pad < 2) out.push_back(static_cast<char>((v >> 8) & 0xFF));
        if (pad < 1) out.push_back(static_cast<char>(v & 0xFF));
    }
    return out;
}

}  // namespace ew::test
