// The seal for password values: the current user's data protection on Windows, a double in the
// tests, nothing elsewhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/PlainText.h"

namespace ew::store {

// Seals and unseals password values for the current user.
class PasswordSeal {
public:
    virtual ~PasswordSeal() = default;

    // The sealed form of `plain` as printable text (standard base64 of the protected blob, no
    // line breaks), or nullopt when sealing failed or is not possible here.
    virtual std::optional<std::string> Seal(std::string_view plain) = 0;

    // The plain bytes of a text made by Seal, or nullopt when it cannot be unsealed
    // (another user's, damaged, or not possible here). Every copy of them on the way is zeroed.
    virtual std::optional<PlainText> Unseal(std::string_view sealed) = 0;
};

}  // namespace ew::store
