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
    if (onMessage) onMessage(messages.back());
    if (!answers.empty()) {
        int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    return (flags & 0xF) == kYesNo ? 6 : 1;
}

void FakeHost::WithDataDirectory(const std::function<void(const std::string* dir)>& work) {
    if (!dataDirectory) {
        work(nullptr);
        return;
    }
    ++directoryHandOuts;
    struct HandBack {
        int& count;
        ~HandBack() { ++count; }
    } handBack{directoryHandBacks};
    work(dataDirectory->empty() ? nullptr : &*dataDirectory);
}

bool MemoryFiles::Step() {
    size_t step = steps++;
    return !(failAtStep && *failAtStep == step);
}

FileRead MemoryFiles::Read(const std::string& path, size_t limit) {
    FileRead result;
    auto it = files.find(path);
    if (failReads && (it != files.end() || !failOnlyExisting)) {
        result.status = FileRead::Status::Failed;
        result.reason = "Sharing violation";
        return result;
    }
    if (it == files.end()) return result;
    result.status = FileRead::Status::Read;
    result.bytes = it->second.substr(0, limit);
    result.stamp = StampOf(it->second);
    return result;
}

FileRead MemoryFiles::ReadAll(const std::string& path) {
    log.push_back("read " + path);
    return Read(path, std::string::npos);
}

FileRead MemoryFiles::ReadStart(const std::string& path, size_t count) {
    log.push_back("read start " + path);
    return Read(path, count);
}

FileRead MemoryFiles::Stat(const std::string& path) {
    log.push_back("stat " + path);
    FileRead result;
    auto it = files.find(path);
    if (it == files.end()) return result;
    result.status = FileRead::Status::Read;
    result.stamp = StampOf(it->second);
    return result;
}

store::FileStamp MemoryFiles::StampOf(const std::string& bytes) {
    store::FileStamp stamp;
    stamp.size = bytes.size();
    stamp.writeTime = static_cast<int64_t>(std::hash<std::string>()(bytes));
    return stamp;
}

bool MemoryFiles::WriteAndFlush(const std::string& path, std::string_view bytes) {
    log.push_back("write " + path);
    std::string& file = files[path];
    file.clear();
    if (failWrites) return false;
    for (char byte : bytes) {
        if (!Step()) return false;
        file.push_back(byte);
    }
    return Step() && !failFlushes;
}

bool MemoryFiles::Replace(const std::string& from, const std::string& to) {
    log.push_back("replace " + from + " " + to);
    if (failRenames || !Step()) return false;
    auto it = files.find(from);
    if (it == files.end()) return false;
    files[to] = std::move(it->second);
    files.erase(from);
    return true;
}

void MemoryFiles::Remove(const std::string& path) {
    log.push_back("remove " + path);
    files.erase(path);
}

std::optional<std::string> ReversibleProtection::Protect(std::string_view plain) {
    ++protectCalls;
    if (failProtect) return std::nullopt;
    return Base64(user_ + ":" + std::string(plain));
}

std::optional<std::string> ReversibleProtection::Unprotect(std::string_view sealed) {
    ++unprotectCalls;
    if (failUnprotect) return std::nullopt;
    auto bytes = FromBase64(sealed);
    std::string tag = user_ + ":";
    if (!bytes || bytes->compare(0, tag.size(), tag) != 0) return std::nullopt;
    return bytes->substr(tag.size());
}

std::string Base64(std::string_view bytes) {
    std::string out;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                     (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) out.push_back(kAlphabet[(v >> shift) & 63]);
    }
    size_t rest = bytes.size() - i;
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
        if (pad < 2) out.push_back(static_cast<char>((v >> 8) & 0xFF));
        if (pad < 1) out.push_back(static_cast<char>(v & 0xFF));
    }
    return out;
}

}  // namespace ew::test
