// Small conversions that the window mode's transcript lines need.
#pragma once

#include <windows.h>

#include <nlohmann/json.hpp>
#include <string>

namespace spxhost {

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);
// A window's text, whole.
std::wstring WindowText(HWND window);
// [left, top, right, bottom]
nlohmann::ordered_json RectJson(const RECT& rect);

}  // namespace spxhost
