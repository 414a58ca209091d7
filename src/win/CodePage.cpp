#include "win/CodePage.h"

#include <windows.h>

#include <climits>

namespace ew::win {

namespace {

int Length(size_t size) {
    // The API counts in int; a text beyond that is not one it can convert.
    return size > static_cast<size_t>(INT_MAX) ? -1 : static_cast<int>(size);
}

}  // namespace

std::optional<std::wstring> ToUtf16(std::string_view text, unsigned codePage, Fit fit) {
    if (text.empty()) return std::wstring();
    const int size = Length(text.size());
    if (size < 0) return std::nullopt;
    const DWORD flags = fit == Fit::Strict ? MB_ERR_INVALID_CHARS : 0;
    const int length = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    if (MultiByteToWideChar(codePage, flags, text.data(), size, wide.data(), length) != length)
        return std::nullopt;
    return wide;
}

std::optional<std::string> FromUtf16(std::wstring_view text, unsigned codePage, Fit fit) {
    if (text.empty()) return std::string();
    const int size = Length(text.size());
    if (size < 0) return std::nullopt;
    if (fit == Fit::BestFit) {
        const int length =
            WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
        if (length <= 0) return std::nullopt;
        std::string bytes(static_cast<size_t>(length), '\0');
        if (WideCharToMultiByte(codePage, 0, text.data(), size, bytes.data(), length, nullptr,
                                nullptr) != length) {
            return std::nullopt;
        }
        return bytes;
    }
    // Best-fit mapping would turn characters the code page lacks into look-alikes; asking for
    // none and for the default character's use makes such a text an error instead. Some code
    // pages (UTF-8, the ISO-2022 ones) accept neither, and are checked by the round trip below.
    DWORD flags = WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultPtr = &usedDefault;
    int length = WideCharToMultiByte(codePage, flags, text.data(), size, nullptr, 0, nullptr,
                                     usedDefaultPtr);
    if (length <= 0 &&
        (GetLastError() == ERROR_INVALID_FLAGS || GetLastError() == ERROR_INVALID_PARAMETER)) {
        flags = 0;
        usedDefaultPtr = nullptr;
        length = WideCharToMultiByte(codePage, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    }
    if (length <= 0 || usedDefault) return std::nullopt;
    std::string bytes(static_cast<size_t>(length), '\0');
    if (WideCharToMultiByte(codePage, flags, text.data(), size, bytes.data(), length, nullptr,
                            usedDefaultPtr) != length ||
        usedDefault) {
        return std::nullopt;
    }
    // Whatever the flags did, a text that does not come back as it went is not carried.
    const std::optional<std::wstring> back = ToUtf16(bytes, codePage, Fit::Strict);
    if (!back || *back != text) return std::nullopt;
    return bytes;
}

std::optional<Fitted> FitFromUtf16(std::wstring_view text, unsigned codePage) {
    std::optional<std::string> bytes = FromUtf16(text, codePage, Fit::BestFit);
    if (!bytes) return std::nullopt;
    // A best fit and the default character both convert back to something else, and nothing
    // else does: the round trip tells them apart from a text the code page carries.
    const std::optional<std::wstring> back = ToUtf16(*bytes, codePage, Fit::BestFit);
    const bool exact = back && *back == text;
    return Fitted{std::move(*bytes), exact};
}

}  // namespace ew::win
