// Code pages through iconv. glibc's tables differ from Windows' in a few characters; where the
// plugin's files meet them (code pages 1252 and 950), the conversion here bridges them, so that
// the native tool reads and writes those files as the plugin on Windows does; its tests hold it
// to a table of Windows' own conversions.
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

// Converts what iconv's table lacks or gives otherwise than Windows' does: given the input where
// iconv stopped (or where a difference lies), appends the conversion of its first character to
// `out` and returns the input bytes it took, or 0.
using Bridge = size_t (*)(std::string_view rest, std::string& out);

// Where in `in` the first character lies that iconv would convert, but otherwise than Windows
// does; in.size() for none.
using Override = size_t (*)(std::string_view in);

// How a code page's conversion one way differs from iconv's.
struct Differences {
    Bridge bridge = nullptr;      // characters iconv lacks, and those `override` finds
    Override override = nullptr;  // characters iconv has, but converts otherwise
};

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

// Windows' code page 950 gives its user-defined rows of lead bytes 0xFA-0xFE, 0x8E-0xA0 and
// 0x81-0x8D, in that order, to the private-use characters from U+E000 up: 157 to a lead byte,
// in the order of its trail bytes (0x40-0x7E, then 0xA1-0xFE). glibc's CP950 has no character
// for them, and the plugin keeps them as any other; the rows 0xC6A1-0xC8FE, which go on from
// U+F6B1, both convert alike.
struct UserRows {
    unsigned char firstLead;
    unsigned char lastLead;
    char32_t first;
};
constexpr UserRows kCp950UserRows[] = {
    {0xFA, 0xFE, 0xE000}, {0x8E, 0xA0, 0xE311}, {0x81, 0x8D, 0xEEB8}};
constexpr unsigned kCp950TrailsPerLead = 157;
constexpr unsigned kCp950LowTrails = 0x7F - 0x40;  // 0x40-0x7E, before 0xA1-0xFE

// Where `trail` lies among a lead byte's trail bytes; kCp950TrailsPerLead when it is none.
unsigned Cp950TrailIndex(unsigned char trail) {
    if (trail >= 0x40 && trail <= 0x7E) return trail - 0x40u;
    if (trail >= 0xA1 && trail <= 0xFE) return kCp950LowTrails + (trail - 0xA1u);
    return kCp950TrailsPerLead;
}

// Code page 950's box-drawing characters that two codes read as: Windows writes these four with
// the later code, glibc with the earlier (0xA2A4 and so on) of the pair.
struct Written {
    char32_t character;
    char bytes[2];
};
constexpr Written kCp950LaterBoxes[] = {{0x2550, {'\xF9', '\xF9'}},
                                        {0x255E, {'\xF9', '\xE9'}},
                                        {0x2561, {'\xF9', '\xEB'}},
                                        {0x256A, {'\xF9', '\xEA'}}};

void AppendUtf8(char32_t c, std::string& out) {
    // Only characters of three bytes come here: U+0800 to U+FFFF.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
}

// The character of three bytes of UTF-8 at the start of `rest`, or 0 (iconv has checked that
// the UTF-8 is well formed as far as it read).
char32_t ThreeByteUtf8(std::string_view rest) {
    if (rest.size() < 3) return 0;
    const auto* p = reinterpret_cast<const unsigned char*>(rest.data());
    if ((p[0] & 0xF0) != 0xE0 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) return 0;
    return (char32_t(p[0] & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | char32_t(p[2] & 0x3F);
}

size_t Cp950ToUtf8(std::string_view rest, std::string& out) {
    if (rest.size() < 2) return 0;
    const auto lead = static_cast<unsigned char>(rest[0]);
    const unsigned trail = Cp950TrailIndex(static_cast<unsigned char>(rest[1]));
    if (trail == kCp950TrailsPerLead) return 0;
    for (const UserRows& rows : kCp950UserRows) {
        if (lead < rows.firstLead || lead > rows.lastLead) continue;
        AppendUtf8(rows.first + (lead - rows.firstLead) * kCp950TrailsPerLead + trail, out);
        return 2;
    }
    return 0;
}

size_t Cp950FromUtf8(std::string_view rest, std::string& out) {
    const char32_t c = ThreeByteUtf8(rest);
    for (const Written& box : kCp950LaterBoxes) {
        if (c != box.character) continue;
        out.append(box.bytes, 2);
        return 3;
    }
    for (const UserRows& rows : kCp950UserRows) {
        const unsigned count = (rows.lastLead - rows.firstLead + 1u) * kCp950TrailsPerLead;
        if (c < rows.first || c >= rows.first + count) continue;
        const unsigned at = c - rows.first;
        const unsigned trail = at % kCp950TrailsPerLead;
        out += static_cast<char>(rows.firstLead + at / kCp950TrailsPerLead);
        out += static_cast<char>(trail < kCp950LowTrails ? 0x40 + trail
                                                         : 0xA1 + (trail - kCp950LowTrails));
        return 3;
    }
    return 0;
}

// Where the first of kCp950LaterBoxes lies in the UTF-8 (all four are E2 95 xx).
size_t Cp950LaterBox(std::string_view utf8) {
    for (size_t at = utf8.find("\xE2\x95"); at != std::string_view::npos;
         at = utf8.find("\xE2\x95", at + 1)) {
        if (at + 2 >= utf8.size()) break;
        const char third = utf8[at + 2];
        if (third == '\x90' || third == '\x9E' || third == '\xA1' || third == '\xAA') return at;
    }
    return utf8.size();
}

class Iconv {
public:
    Iconv(const std::string& to, const std::string& from, Differences differences)
        : cd_(iconv_open(to.c_str(), from.c_str())), differences_(differences) {}
    ~Iconv() {
        if (Valid()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    std::optional<std::string> Convert(std::string_view in) {
        std::string out;
        if (!differences_.override) {
            if (!Append(in, out)) return std::nullopt;
            return out;
        }
        // Up to each character that iconv converts otherwise, then that one by the bridge.
        for (;;) {
            const size_t at = differences_.override(in);
            if (!Append(in.substr(0, at), out)) return std::nullopt;
            if (at == in.size()) return out;
            const size_t used = differences_.bridge(in.substr(at), out);
            if (used == 0) return std::nullopt;
            in.remove_prefix(at + used);
        }
    }

private:
    // Appends the conversion of `in` to `out`; false when it cannot be converted.
    bool Append(std::string_view in, std::string& out) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state for each text
        size_t done = out.size();
        out.resize(done + in.size() * 4 + 16);
        char* inPtr = const_cast<char*>(in.data());
        size_t inLeft = in.size();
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
                    return false;
                }
                out.resize(out.size() - outLeft);
                return true;
            }
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                continue;
            }
            // EILSEQ or EINVAL: not convertible, unless the bridge knows the character.
            if (errno != EILSEQ || !differences_.bridge) return false;
            bridged_.clear();
            const size_t used = differences_.bridge(std::string_view(inPtr, inLeft), bridged_);
            if (used == 0) return false;
            if (out.size() - done < bridged_.size()) out.resize(out.size() * 2 + bridged_.size());
            out.replace(done, bridged_.size(), bridged_);
            done += bridged_.size();
            inPtr += used;
            inLeft -= used;
        }
    }

    iconv_t cd_;
    Differences differences_;
    std::string bridged_;
};

class IconvCodePage : public CodePage {
public:
    IconvCodePage(const std::string& name, Differences toUtf8, Differences fromUtf8)
        : toUtf8_("UTF-8", name, toUtf8), fromUtf8_(name, "UTF-8", fromUtf8) {}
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
    Differences toUtf8, fromUtf8;
    if (number == 1252) {
        toUtf8.bridge = Cp1252GapToUtf8;
        fromUtf8.bridge = Cp1252GapFromUtf8;
    } else if (number == 950) {
        toUtf8.bridge = Cp950ToUtf8;
        fromUtf8 = {Cp950FromUtf8, Cp950LaterBox};
    }
    auto page = std::make_unique<IconvCodePage>(IconvName(number), toUtf8, fromUtf8);
    if (page->Valid()) return page;
    // iconv loads a code page's tables as a library, and says only "no such conversion" when
    // there is no room to map one: where a mebibyte cannot be had either, memory is what is
    // missing.
    const bool outOfMemory = errno == ENOMEM;
    page.reset();
    if (outOfMemory || !HasRoomFor(kRoomForCodePage)) throw std::bad_alloc();
    return nullptr;
}

std::vector<unsigned> KnownCodePages() {
    std::vector<unsigned> known;
    for (unsigned number = 1; number <= 65535; ++number) {
        const std::string name = IconvName(number);
        const iconv_t cd = iconv_open("UTF-8", name.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1)) continue;
        iconv_close(cd);
        known.push_back(number);
    }
    return known;
}

unsigned DefaultCodePage() { return 1252; }

}  // namespace ew::ewdat
