// UTF-8 and UTF-16 as the page description and the transcript use them, through the one
// conversion of the Windows basics. Best fit: a byte that is no UTF-8 or a lone surrogate becomes
// U+FFFD, so a hostile text still gives a line (the transcript's "hex" keeps the real units).
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "win/CodePage.h"

namespace spxhost {

inline std::wstring Utf8ToUtf16(std::string_view text) {
    return ew::win::ToUtf16(text, CP_UTF8).value_or(std::wstring());
}

inline std::string Utf16ToUtf8(std::wstring_view text) {
    return ew::win::FromUtf16(text, CP_UTF8).value_or(std::string());
}

}  // namespace spxhost
