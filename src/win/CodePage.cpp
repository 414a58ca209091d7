#include "win/CodePage.h"

#include <windows.h>

#include <climits>

namespace ew::win::detail {

namespace {

int Length(size_t size) {
    // The API counts in int; a text beyond that is not one it can convert.
    return size > static_cast<size_t>(INT_MAX) ? -1 : static_cast<int>(size);
}

}  // namespace

int ToUtf16Units(std::string_view text, unsigned codePage, Fit fit, wchar_t* out, int room) {
    const int size = Length(text.size());
    if (size <= 0) return 0;
    const DWORD flags = fit == Fit::Strict ? MB_ERR_INVALID_CHARS : 0;
    const int length = MultiByteToWideChar(codePage, flags, text.data(), size, out, out ? room : 0);
    return length > 0 ? length : 0;
}

int FromUtf16Bytes(std::wstring_view text, unsigned codePage, Fit fit, char* out, int room) {
    const int size = Length(text.size());
    if (size <= 0) return 0;
    if (!out) room = 0;
    if (fit == Fit::BestFit) {
        const int length =
            WideCharToMultiByte(codePage, 0, text.data(), size, out, room, nullptr, nullptr);
        return length > 0 ? length : 0;
    }
    // Best-fit mapping would turn characters the code page lacks into look-alikes; asking for
    // none and for the default character's use makes such a text an error instead. Some code
    // pages (UTF-8, the ISO-2022 ones) accept neither, and are checked by the round trip that
    // FromUtf16 makes.
    BOOL usedDefault = FALSE;
    int length = WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, text.data(), size, out, room,
                                     nullptr, &usedDefault);
    if (length <= 0 &&
        (GetLastError() == ERROR_INVALID_FLAGS || GetLastError() == ERROR_INVALID_PARAMETER)) {
        usedDefault = FALSE;
        length = WideCharToMultiByte(codePage, 0, text.data(), size, out, room, nullptr, nullptr);
    }
    return length > 0 && !usedDefault ? length : 0;
}

}  // namespace ew::win::detail
