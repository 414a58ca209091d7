// A search of a data file's bytes for a secret: as it is, and as the file's scramble carries it
// in a string (each byte XORed with its position in the string), starting at any position.
#pragma once

#include <string>

#include "store/DataFile.h"

namespace ew::test {

// `text` as a string of the file carries it when it starts at `offset` within that string.
inline std::string Scrambled(const std::string& text, size_t offset) {
    std::string out = text;
    for (size_t i = 0; i < out.size(); ++i) {
        out[i] =
            static_cast<char>(out[i] ^ static_cast<char>((offset + i) % store::kScramblePeriod));
    }
    return out;
}

// Where `text` occurs in `bytes`, plain or scrambled at any offset: "" when nowhere.
inline std::string FindIn(const std::string& bytes, const std::string& text) {
    if (bytes.find(text) != std::string::npos) return "plain";
    for (size_t offset = 0; offset < store::kScramblePeriod; ++offset) {
        if (bytes.find(Scrambled(text, offset)) != std::string::npos) {
            return "scrambled from offset " + std::to_string(offset);
        }
    }
    return "";
}

}  // namespace ew::test
