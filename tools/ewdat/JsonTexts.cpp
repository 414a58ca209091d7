/*
 * Carries lone surrogates past a JSON library that takes only UTF-8. For writing, ExactJson lets
 * the library escape the runs between them and spells each surrogate's escape itself. For reading,
 * ReadableSurrogates rewrites the text before the parse and ExactFromJson undoes this in each
 * parsed string. The two share one convention, a null character as marker, so neither is right
 * without the other.
 */
#include "JsonTexts.h"

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "store/Wtf8.h"

namespace ew::ewdat {

namespace {

bool IsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The unit of four hexadecimal digits at `at`, or nullopt.
std::optional<uint32_t> UnitAt(std::string_view text, size_t at) {
    if (at + 4 > text.size()) return std::nullopt;
    uint32_t unit = 0;
    for (size_t i = at; i < at + 4; ++i) {
        if (!IsHex(text[i])) return std::nullopt;
        const char c = text[i];
        // Digits sort below letters in ASCII, and `| 0x20` folds upper case to lower: 'C' becomes
        // 'c', which gives 12.
        unit = unit * 16 + static_cast<uint32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    }
    return unit;
}

// The unit of the \u escape at `at` (its backslash), or nullopt.
std::optional<uint32_t> EscapeAt(std::string_view text, size_t at) {
    // `at` may lie past the end, as when ReadableSurrogates looks beyond a last escape.
    if (at + 1 >= text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
    return UnitAt(text, at + 2);
}

bool IsSurrogate(uint32_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

}  // namespace

std::optional<std::string> ExactJson(std::string_view text) {
    std::string out = "\"";
    size_t from = 0;
    // Appends the run from `from` up to `to` without the quotes that dump puts around it; dump
    // throws type_error when the run is not UTF-8.
    auto piece = [&](size_t to) {
        if (to == from) return true;
        try {
            const std::string quoted =
                nlohmann::ordered_json(std::string(text.substr(from, to - from))).dump();
            out.append(quoted, 1, quoted.size() - 2);
            return true;
        } catch (const nlohmann::ordered_json::type_error&) {
            return false;
        }
    };
    for (size_t at = 0; at < text.size(); ++at) {
        if (!store::wtf8::LoneSurrogateAt(text, at)) continue;
        if (!piece(at)) return std::nullopt;
        const auto byte = [&](size_t i) {
            return static_cast<uint32_t>(static_cast<unsigned char>(text[i]));
        };
        // The bytes ED B0 80 give 0xD000 | 0xC00 | 0, which is 0xDC00.
        const uint32_t unit =
            ((byte(at) & 0x0F) << 12) | ((byte(at + 1) & 0x3F) << 6) | (byte(at + 2) & 0x3F);
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(unit));
        out += escape;
        at += 2;
        from = at + 1;
    }
    if (!piece(text.size())) return std::nullopt;
    out += '"';
    return out;
}

std::string ReadableSurrogates(std::string_view json) {
    std::string out;
    size_t copied = 0;
    for (size_t at = 0; at < json.size(); ++at) {
        if (json[at] != '\\') continue;
        const std::optional<uint32_t> unit = EscapeAt(json, at);
        if (!unit) {
            ++at;  // another escape: its second character is no backslash of its own
            continue;
        }
        if (*unit != 0 && !IsSurrogate(*unit)) {
            at += 5;
            continue;
        }
        // A high surrogate without a low one after it is lone; only its own six characters are
        // consumed, so the next escape is judged by itself.
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            const std::optional<uint32_t> next = EscapeAt(json, at + 6);
            if (next && *next >= 0xDC00 && *next <= 0xDFFF) {  // a pair, as the library reads it
                at += 11;
                continue;
            }
        }
        out.append(json, copied, at - copied);
        out += "\\u0000";
        if (*unit == 0) {
            out += "\\u0000";
        } else {
            out.append(json, at + 2, 4);
        }
        at += 5;
        copied = at + 1;
    }
    if (copied == 0) return std::string(json);
    out.append(json, copied, json.size() - copied);
    return out;
}

std::string ExactFromJson(std::string_view parsed) {
    if (parsed.find('\0') == std::string_view::npos) return std::string(parsed);
    std::string out;
    for (size_t at = 0; at < parsed.size(); ++at) {
        if (parsed[at] != '\0') {
            out += parsed[at];
            continue;
        }
        // Tested before the digits: an escaped null followed by the plain text "dc00" arrives as
        // two nulls and "dc00", and must not become a surrogate.
        if (at + 1 < parsed.size() && parsed[at + 1] == '\0') {
            out += '\0';
            ++at;
            continue;
        }
        const std::optional<uint32_t> unit = UnitAt(parsed, at + 1);
        if (!unit || !IsSurrogate(*unit)) {
            out += '\0';  // not made by ReadableSurrogates: kept as it is
            continue;
        }
        const char16_t units[1] = {static_cast<char16_t>(*unit)};
        char bytes[3];
        out.append(bytes, store::wtf8::Encode(units, 1, bytes));
        // Skips the four digits; the loop's own step passes the null.
        at += 4;
    }
    return out;
}

}  // namespace ew::ewdat
