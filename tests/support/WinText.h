// Text conversions for the Windows tests, straight through the system's own functions (best fit,
// as Windows programs convert by default), so that what a test expects is never the plugin's own
// conversion: a text in a code page's bytes and back, and UTF-16 as spxhost's transcript shows it.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace ew::test {

// `text` as the bytes of `codePage` (CP_ACP, CP_UTF8, ...).
inline std::string Narrow(std::wstring_view text, UINT codePage) {
    const int size = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(codePage, 0, text.data(), size, bytes.data(), n, nullptr, nullptr);
    return bytes;
}

// The bytes `text` of `codePage` as UTF-16.
inline std::wstring Widen(std::string_view text, UINT codePage) {
    const int size = static_cast<int>(text.size());
    const int n = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), n);
    return wide;
}

// The UTF-16 code units of a text as the transcript's hex shows them (each unit low byte first).
inline std::string Utf16Hex(std::wstring_view text) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (wchar_t unit : text) {
        for (unsigned byte : {unit & 0xFFu, (unit >> 8) & 0xFFu}) {
            hex += digits[byte >> 4];
            hex += digits[byte & 15];
        }
    }
    return hex;
}

}  // namespace ew::test
