// Code pages through iconv. glibc's tables differ from Windows' in a few characters; where they
// do, the Windows build is the one that counts.
#include <iconv.h>

#include <cerrno>
#include <new>
#include <string>

#include "AddressRoom.h"
#include "TextCodePage.h"

namespace ew::ewdat {

namespace {

std::string IconvName(unsigned number) {
    switch (number) {
        case 65001:
            return "UTF-8";
        case 20127:
            return "ASCII";
        case 20866:
            return "KOI8-R";
        case 21866:
            return "KOI8-U";
        case 20932:
            return "EUC-JP";
        case 51949:
            return "EUC-KR";
        case 54936:
            return "GB18030";
        default:
            break;
    }
    if (number >= 28591 && number <= 28599) return "ISO-8859-" + std::to_string(number - 28590);
    // iconv names the EBCDIC code page 37 with three digits.
    if (number < 100) return "CP0" + std::to_string(number);
    return "CP" + std::to_string(number);
}

// Converts what iconv's table lacks but Windows' has: given the input where iconv stopped, appends
// the conversion of its first character to `out` and returns the input bytes it took, or 0.
using Bridge = size_t (*)(std::string_view rest, std::string& out);

// Windows' code page 1252 gives the five bytes its table leaves undefined to the C1 controls of
// the same numbers (0x81 is U+0081); glibc's CP1252 rejects them. Without these the native tool
// would refuse files and texts that the plugin reads and writes.
bool IsCp1252Gap(unsigned char byte) {
    return byte == 0x81 || byte == 0x8D || byte == 0x8F || byte == 0x90 || byte == 0x9D;
}

size_t Cp1252GapToUtf8(std::string_view rest, std::string& out) {
    const auto byte = static_cast<unsigned char>(rest[0]);
    if (!IsCp1252Gap(byte)) return 0;
    out += '\xC2';  // U+0080 to U+00BF in UTF-8: C2, then the code point itself
    out += static_cast<char>(byte);
    return 1;
}

size_t Cp1252GapFromUtf8(std::string_view rest, std::string& out) {
    if (rest.size() < 2 || rest[0] != '\xC2' || !IsCp1252Gap(static_cast<unsigned char>(rest[1])))
        return 0;
    out += rest[1];
    return 2;
}

class Iconv {
public:
    Iconv(const std::string& to, const std::string& from, Bridge bridge)
        : cd_(iconv_open(to.c_str(), from.c_str())), bridge_(bridge) {}
    ~Iconv() {
        if (Valid()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    std::optional<std::string> Convert(std::string_view in) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state for each text
        std::string out(in.size() * 4 + 16, '\0');
        char* inPtr = const_cast<char*>(in.data());
        size_t inLeft = in.size();
        size_t done = 0;
        for (;;) {
            char* outPtr = out.data() + done;
            size_t outLeft = out.size() - done;
            size_t result = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
            done = out.size() - outLeft;
            if (result != static_cast<size_t>(-1)) {
                // Flush any shift sequence the target needs at the end.
                outPtr = out.data() + done;
                outLeft = out.size() - done;
                if (iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
                    return std::nullopt;
                }
                out.resize(out.size() - outLeft);
                return out;
            }
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            // EILSEQ or EINVAL: not convertible, unless the bridge knows the character.
            if (errno != EILSEQ || !bridge_) return std::nullopt;
            bridged_.clear();
            const size_t used = bridge_(std::string_view(inPtr, inLeft), bridged_);
            if (used == 0) return std::nullopt;
            if (out.size() - done < bridged_.size()) out.resize(out.size() * 2 + bridged_.size());
            out.replace(done, bridged_.size(), bridged_);
            done += bridged_.size();
            inPtr += used;
            inLeft -= used;
        }
    }

private:
    iconv_t cd_;
    Bridge bridge_;
    std::string bridged_;
};

class IconvCodePage : public CodePage {
public:
    IconvCodePage(const std::string& name, Bridge toUtf8Bridge, Bridge fromUtf8Bridge)
        : toUtf8_("UTF-8", name, toUtf8Bridge), fromUtf8_(name, "UTF-8", fromUtf8Bridge) {}
    bool Valid() const { return toUtf8_.Valid() && fromUtf8_.Valid(); }

    std::optional<std::string> ToUtf8(std::string_view bytes) override {
        return toUtf8_.Convert(bytes);
    }
    std::optional<std::string> FromUtf8(std::string_view utf8) override {
        return fromUtf8_.Convert(utf8);
    }

private:
    Iconv toUtf8_;
    Iconv fromUtf8_;
};

}  // namespace

std::unique_ptr<CodePage> OpenCodePage(unsigned number) {
    const bool cp1252 = number == 1252;
    auto page =
        std::make_unique<IconvCodePage>(IconvName(number), cp1252 ? Cp1252GapToUtf8 : nullptr,
                                        cp1252 ? Cp1252GapFromUtf8 : nullptr);
    if (page->Valid()) return page;
    // iconv loads a code page's tables as a library, and says only "no such conversion" when
    // there is no room to map one: where a mebibyte cannot be had either, memory is what is
    // missing.
    const bool outOfMemory = errno == ENOMEM;
    page.reset();
    if (outOfMemory || !HasRoomFor(kRoomForCodePage)) throw std::bad_alloc();
    return nullptr;
}

unsigned DefaultCodePage() { return 1252; }

}  // namespace ew::ewdat
