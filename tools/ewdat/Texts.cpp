// Texts as JSON shows them: which go out as they are, and a text quoted for a message.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>

#include "EwdatInternal.h"
#include "TextCodePage.h"

namespace ew::ewdat::detail {

// Printable ASCII that JSON writes as it is.
bool PlainJson(std::string_view text) {
    for (const char ch : text) {
        if (ch < 0x20 || ch > 0x7E || ch == '"' || ch == '\\') return false;
    }
    return true;
}

// Well-formed UTF-8 (as Unicode defines it: no overlong form, no surrogate, nothing above
// U+10FFFF) that JSON writes as it is: no control character, no quote, no backslash. Most exact
// texts are so, and go out without the library's escaping, which would take longer than all the
// rest of the dump; any other text is left to the library.
bool PlainUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    const auto follows = [&](size_t n, unsigned char low, unsigned char high) {
        if (static_cast<size_t>(end - p) <= n || p[1] < low || p[1] > high) return false;
        for (size_t i = 2; i <= n; ++i) {
            if (p[i] < 0x80 || p[i] > 0xBF) return false;
        }
        p += n + 1;
        return true;
    };
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            if (lead < 0x20 || lead == '"' || lead == '\\') return false;
            ++p;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            if (!follows(1, 0x80, 0xBF)) return false;
        } else if (lead == 0xE0) {
            if (!follows(2, 0xA0, 0xBF)) return false;
        } else if (lead == 0xED) {
            if (!follows(2, 0x80, 0x9F)) return false;
        } else if (lead >= 0xE1 && lead <= 0xEF) {
            if (!follows(2, 0x80, 0xBF)) return false;
        } else if (lead == 0xF0) {
            if (!follows(3, 0x90, 0xBF)) return false;
        } else if (lead >= 0xF1 && lead <= 0xF3) {
            if (!follows(3, 0x80, 0xBF)) return false;
        } else if (lead == 0xF4) {
            if (!follows(3, 0x80, 0x8F)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Whether the code page reads printable ASCII as ASCII, every character alone and after every
// other: then such a text needs no conversion. (A code page that shifts on some of them does not.)
bool KeepsAscii(CodePage& codePage) {
    std::string pairs;
    pairs.reserve(95 * 95 * 2);
    for (char a = 0x20; a < 0x7F; ++a) {
        for (char b = 0x20; b < 0x7F; ++b) {
            pairs += a;
            pairs += b;
        }
    }
    return codePage.ToUtf8(pairs) == pairs;
}

// A text quoted and escaped as JSON writes it, so that a control character cannot break a
// message's one line; a long one cut short.
std::string Quoted(const std::string& text) {
    constexpr size_t kShown = 60;
    // A character cut in two shows as U+FFFD.
    const std::string shown = text.size() <= kShown ? text : text.substr(0, kShown) + "...";
    return Json(shown).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace ew::ewdat::detail
