// Text between a code page's bytes and UTF-16, the one conversion every Windows part uses
// (the plugin's page texts, ewdat, spxhost's transcript and windows). Each conversion makes its
// results, and the copies it converts back to check them, in the string types its caller names,
// so that a caller converting a password's text has every copy zeroed as it goes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ew::win {

enum class Fit {
    // As Windows programs convert by default: a byte or character the other side lacks takes
    // the code page's best fit or its default character. Never fails for a valid code page.
    BestFit,
    // Nothing replaced: a text that is not valid in the source, or that the target cannot carry
    // exactly (checked by converting back), gives nullopt.
    Strict,
};

namespace detail {
// The system's conversions: the units or bytes of `text` written to `out` (room for `room`), or
// only counted when `out` is null; their count, or 0 when the text cannot be converted.
int ToUtf16Units(std::string_view text, unsigned codePage, Fit fit, wchar_t* out, int room);
int FromUtf16Bytes(std::wstring_view text, unsigned codePage, Fit fit, char* out, int room);
}  // namespace detail

// `text` in code page `codePage` (CP_ACP, CP_UTF8, 950, ...) as UTF-16.
template <class Wide = std::wstring>
std::optional<Wide> ToUtf16(std::string_view text, unsigned codePage, Fit fit = Fit::BestFit) {
    if (text.empty()) return Wide();
    const int length = detail::ToUtf16Units(text, codePage, fit, nullptr, 0);
    if (length <= 0) return std::nullopt;
    Wide wide(static_cast<size_t>(length), L'\0');
    if (detail::ToUtf16Units(text, codePage, fit, wide.data(), length) != length)
        return std::nullopt;
    return wide;
}

// `text` as the bytes of code page `codePage`.
template <class Bytes = std::string, class Wide = std::wstring>
std::optional<Bytes> FromUtf16(std::wstring_view text, unsigned codePage, Fit fit = Fit::BestFit) {
    if (text.empty()) return Bytes();
    const int length = detail::FromUtf16Bytes(text, codePage, fit, nullptr, 0);
    if (length <= 0) return std::nullopt;
    Bytes bytes(static_cast<size_t>(length), '\0');
    if (detail::FromUtf16Bytes(text, codePage, fit, bytes.data(), length) != length)
        return std::nullopt;
    if (fit == Fit::Strict) {
        // Whatever the flags did, a text that does not come back as it went is not carried.
        const std::optional<Wide> back = ToUtf16<Wide>(bytes, codePage, Fit::Strict);
        if (!back || std::wstring_view(*back) != text) return std::nullopt;
    }
    return bytes;
}

// `text` as the bytes of code page `codePage` by best fit, as FromUtf16 gives them, and whether
// those bytes are `text` itself: false when a character took a best fit (é as e in code page
// 950) or the default character, which shows in converting them back.
template <class Bytes = std::string>
struct BasicFitted {
    Bytes bytes;
    bool exact = true;
};
using Fitted = BasicFitted<>;

template <class Bytes = std::string, class Wide = std::wstring>
std::optional<BasicFitted<Bytes>> FitFromUtf16(std::wstring_view text, unsigned codePage) {
    std::optional<Bytes> bytes = FromUtf16<Bytes, Wide>(text, codePage, Fit::BestFit);
    if (!bytes) return std::nullopt;
    // A best fit and the default character both convert back to something else, and nothing
    // else does: the round trip tells them apart from a text the code page carries.
    const std::optional<Wide> back = ToUtf16<Wide>(*bytes, codePage, Fit::BestFit);
    const bool exact = back && std::wstring_view(*back) == text;
    return BasicFitted<Bytes>{std::move(*bytes), exact};
}

}  // namespace ew::win
