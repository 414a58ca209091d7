// Small pieces that the window mode's transcript lines need.
#pragma once

#include <windows.h>

#include <nlohmann/json.hpp>
#include <string>

namespace spxhost {

// A window's text, whole.
std::wstring WindowText(HWND window);
// [left, top, right, bottom]
nlohmann::ordered_json RectJson(const RECT& rect);

}  // namespace spxhost
