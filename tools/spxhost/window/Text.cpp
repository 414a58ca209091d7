/*
 * Reads a window's text and turns a rectangle into a JSON array.
 */
#include "Text.h"

namespace spxhost {

std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    // The size includes the terminator: "OK" gets 3 characters, and the count returned trims it to
    // 2.
    text.resize(
        static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

nlohmann::ordered_json RectJson(const RECT& rect) {
    return nlohmann::ordered_json::array({rect.left, rect.top, rect.right, rect.bottom});
}

}  // namespace spxhost
