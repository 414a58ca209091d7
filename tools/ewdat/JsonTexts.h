// Exact texts in the tool's JSON. An exact text is generalized UTF-8 (store/Wtf8.h): it may hold
// lone surrogates, which JSON writes as \u escapes of their own (\udc00) but which UTF-8, and so
// the JSON library, refuses both ways. These functions carry them past the library.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ew::ewdat {

// `text` as a JSON string (quotes included), each lone surrogate as its \u escape; nullopt when
// the rest of it is no UTF-8.
std::optional<std::string> ExactJson(std::string_view text);

// A JSON text with its lone surrogate escapes in a form the library reads: each becomes the
// escape of a null character followed by its four hexadecimal digits, and every escaped null
// character is doubled, so that ExactFromJson can tell the two apart. A text without either
// comes back as it was.
std::string ReadableSurrogates(std::string_view json);

// A string read from a JSON text that ReadableSurrogates made: its doubled null characters made
// one again and each lone surrogate its generalized UTF-8.
std::string ExactFromJson(std::string_view parsed);

}  // namespace ew::ewdat
