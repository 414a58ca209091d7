// Text between a code page's bytes and UTF-16, the one conversion every Windows part uses
// (the plugin's page texts, ewdat, spxhost's transcript and windows).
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

// `text` in code page `codePage` (CP_ACP, CP_UTF8, 950, ...) as UTF-16.
std::optional<std::wstring> ToUtf16(std::string_view text, unsigned codePage,
                                    Fit fit = Fit::BestFit);

// `text` as the bytes of code page `codePage`.
std::optional<std::string> FromUtf16(std::wstring_view text, unsigned codePage,
                                     Fit fit = Fit::BestFit);

// `text` as the bytes of code page `codePage` by best fit, as FromUtf16 gives them, and whether
// those bytes are `text` itself: false when a character took a best fit (é as e in code page
// 950) or the default character, which shows in converting them back.
struct Fitted {
    std::string bytes;
    bool exact = true;
};
std::optional<Fitted> FitFromUtf16(std::wstring_view text, unsigned codePage);

}  // namespace ew::win
