// Code pages through the system's own conversion, so that the tool reads a file as the plugin
// on the same machine wrote it. Both ways are strict: a text that does not come through exactly
// is an error, never a look-alike or a default character.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "TextCodePage.h"
#include "win/CodePage.h"

namespace ew::ewdat {

namespace {

using win::Fit;

class Win32CodePage : public CodePage {
public:
    explicit Win32CodePage(unsigned number) : number_(number) {}

    std::optional<std::string> ToUtf8(std::string_view bytes) override {
        std::optional<std::wstring> wide = win::ToUtf16(bytes, number_, Fit::Strict);
        if (!wide) return std::nullopt;
        return win::FromUtf16(*wide, CP_UTF8, Fit::Strict);
    }
    std::optional<std::string> FromUtf8(std::string_view utf8) override {
        std::optional<std::wstring> wide = win::ToUtf16(utf8, CP_UTF8, Fit::Strict);
        if (!wide) return std::nullopt;
        return win::FromUtf16(*wide, number_, Fit::Strict);
    }

private:
    unsigned number_;
};

}  // namespace

std::unique_ptr<CodePage> OpenCodePage(unsigned number) {
    if (number == 0 || number > 65535 || !IsValidCodePage(number)) return nullptr;
    return std::make_unique<Win32CodePage>(number);
}

namespace {

// EnumSystemCodePages gives its callback no context of the caller's.
thread_local std::vector<unsigned>* g_known = nullptr;

BOOL CALLBACK NoteCodePage(LPWSTR number) {
    const unsigned long value = std::wcstoul(number, nullptr, 10);
    if (value > 0 && value <= 65535) g_known->push_back(static_cast<unsigned>(value));
    return TRUE;
}

}  // namespace

std::vector<unsigned> KnownCodePages() {
    std::vector<unsigned> known;
    g_known = &known;
    EnumSystemCodePagesW(NoteCodePage, CP_INSTALLED);
    g_known = nullptr;
    // The system does not count the Unicode forms among its code pages.
    for (const unsigned unicode : {65000u, 65001u}) {
        if (IsValidCodePage(unicode)) known.push_back(unicode);
    }
    std::sort(known.begin(), known.end());
    known.erase(std::unique(known.begin(), known.end()), known.end());
    return known;
}

unsigned DefaultCodePage() { return GetACP(); }

}  // namespace ew::ewdat
