// A seal that is the identity: the sealed text is the plain text itself, so that whatever is
// sealed can be unsealed and written back, and a fuzzer reaches every path of the seal. Like a
// real seal it never unseals an empty text (no seal gives one); a text that begins with '!'
// cannot be unsealed, as another user's cannot on this machine.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/PasswordSeal.h"

namespace ew::test {

class IdentitySeal : public store::PasswordSeal {
public:
    std::optional<std::string> Seal(std::string_view plain) override { return std::string(plain); }
    std::optional<store::PlainText> Unseal(std::string_view sealed) override {
        if (sealed.empty() || sealed[0] == '!') return std::nullopt;
        return store::PlainText(sealed);
    }
};

}  // namespace ew::test
