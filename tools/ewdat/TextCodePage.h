// Conversion between the texts of a data file (bytes in one code page) and UTF-8. A text that
// the other side cannot carry is an error, never a replacement character.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ew::ewdat {

class CodePage {
public:
    virtual ~CodePage() = default;
    // nullopt when `bytes` is not a valid text of the code page.
    virtual std::optional<std::string> ToUtf8(std::string_view bytes) = 0;
    // nullopt when `utf8` is not valid UTF-8 or holds a character the code page lacks.
    virtual std::optional<std::string> FromUtf8(std::string_view utf8) = 0;
};

// The code page of that number, or nullptr when this platform cannot convert it; std::bad_alloc
// when there is no memory to open it.
std::unique_ptr<CodePage> OpenCodePage(unsigned number);

// The numbers of every code page that converts here, rising.
std::vector<unsigned> KnownCodePages();

// The ANSI code page on Windows, 1252 elsewhere.
unsigned DefaultCodePage();

}  // namespace ew::ewdat
