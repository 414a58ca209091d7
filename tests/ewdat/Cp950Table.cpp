// Writes Cp950Table.inc: code page 950 as this Windows converts it, one code at a time, by the
// calls the plugin and ewdat.exe convert with. Run under Wine by the test ewdat_cp950_table,
// which compares what it writes with the file checked in; the native conversion is tested
// against that file.
//   cp950_table OUT
#include <windows.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr unsigned kCodePage = 950;

// Whether `byte` may follow a lead byte.
bool IsTrail(unsigned byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0xA1 && byte <= 0xFE);
}

// The one UTF-16 unit that `bytes` read as, strictly, or -1 when they are no text (or more than
// one character).
long Read(const std::string& bytes) {
    wchar_t wide[4];
    const int length = MultiByteToWideChar(kCodePage, MB_ERR_INVALID_CHARS, bytes.data(),
                                           static_cast<int>(bytes.size()), wide, 4);
    return length == 1 ? static_cast<long>(wide[0]) : -1;
}

// The bytes that `unit` is written as without a best fit or the default character; "" for none.
std::string Write(wchar_t unit) {
    char bytes[8];
    BOOL usedDefault = FALSE;
    const int length = WideCharToMultiByte(kCodePage, WC_NO_BEST_FIT_CHARS, &unit, 1, bytes,
                                           sizeof bytes, nullptr, &usedDefault);
    if (length <= 0 || usedDefault) return std::string();
    return std::string(bytes, static_cast<size_t>(length));
}

std::string Hex(long unit) {
    if (unit < 0) return "----";
    char text[8];
    std::snprintf(text, sizeof text, "%04lX", unit);
    return text;
}

// Appends to `out` one line of the table: the characters of `codes` (the bytes of each code of
// the line), and notes which codes read as which character.
void Line(const std::vector<std::string>& codes, std::string& out,
          std::map<long, std::vector<std::string>>& readers) {
    out += "    \"";
    for (const std::string& bytes : codes) {
        const long unit = Read(bytes);
        if (unit >= 0) readers[unit].push_back(bytes);
        out += Hex(unit);
    }
    out += "\",\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cp950_table OUT\n");
        return 2;
    }
    std::string out =
        "// Code page 950 as Windows converts it, one code at a time, made under Wine by\n"
        "// Cp950Table.cpp (MultiByteToWideChar with MB_ERR_INVALID_CHARS, WideCharToMultiByte "
        "with\n"
        "// WC_NO_BEST_FIT_CHARS). The test ewdat_cp950_table makes it again and compares: do not\n"
        "// edit it by hand. Each character is four hex digits of UTF-16, \"----\" where the "
        "bytes\n"
        "// are no text.\n"
        "\n"
        "// Each byte alone, 0x00 to 0xFF, sixteen a line.\n"
        "constexpr const char* kCp950Single[] = {\n";
    std::map<long, std::vector<std::string>> readers;  // each character and the codes read as it
    for (unsigned high = 0; high < 16; ++high) {
        std::vector<std::string> codes;
        for (unsigned low = 0; low < 16; ++low)
            codes.emplace_back(1, static_cast<char>(high * 16 + low));
        Line(codes, out, readers);
    }
    out +=
        "};\n"
        "\n"
        "// Each lead byte 0x81 to 0xFE, one a line, with the trail bytes 0x40 to 0x7E and then "
        "0xA1\n"
        "// to 0xFE (157 codes). With any other trail byte a lead byte is no text.\n"
        "constexpr const char* kCp950Double[] = {\n";
    int stray = 0;
    for (unsigned lead = 0x81; lead <= 0xFE; ++lead) {
        std::vector<std::string> codes;
        for (unsigned trail = 0; trail <= 0xFF; ++trail) {
            const std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
            if (IsTrail(trail)) {
                codes.push_back(bytes);
            } else if (const long unit = Read(bytes); unit >= 0) {
                std::fprintf(stderr, "cp950_table: %02X %02X reads as U+%04lX\n", lead, trail,
                             unit);
                ++stray;
            }
        }
        Line(codes, out, readers);
    }
    // What the table above cannot say: which code a character that two codes read as is
    // written as, and what a character that no code reads as is written as all the same.
    out +=
        "};\n"
        "\n"
        "// Every character that is written otherwise than as the one code above that reads as "
        "it:\n"
        "// one that more codes read as, and one that is written although no code reads as it.\n"
        "struct Cp950Written {\n"
        "    char16_t character;\n"
        "    const char* bytes;\n"
        "};\n"
        "constexpr Cp950Written kCp950Written[] = {\n";
    for (long unit = 0; unit <= 0xFFFF; ++unit) {
        if (unit >= 0xD800 && unit <= 0xDFFF) continue;
        const std::string bytes = Write(static_cast<wchar_t>(unit));
        const auto found = readers.find(unit);
        const bool plain =
            found != readers.end() && found->second.size() == 1 && found->second.front() == bytes;
        if (plain) continue;
        if (bytes.empty() && found == readers.end()) continue;
        out += "    {0x" + Hex(unit) + ", \"";
        for (const char byte : bytes) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(byte));
            out += escaped;
        }
        out += "\"},\n";
    }
    out += "};\n";
    if (stray) return 1;
    FILE* file = std::fopen(argv[1], "wb");
    if (!file) {
        std::fprintf(stderr, "cp950_table: %s cannot be written\n", argv[1]);
        return 2;
    }
    const bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    return std::fclose(file) == 0 && written ? 0 : 2;
}
