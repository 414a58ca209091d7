// Code pages through the system's own conversion, so that the tool reads a file as the plugin
// on the same machine wrote it.
#include <windows.h>

#include <string>

#include "CodePage.h"

namespace ew::ewdat {

namespace {

std::optional<std::wstring> ToWide(unsigned codePage, std::string_view bytes) {
    if (bytes.empty()) return std::wstring();
    const int size = static_cast<int>(bytes.size());
    int length =
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length <= 0) return std::nullopt;
    std::wstring wide(static_cast<size_t>(length), L'\0');
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), size, wide.data(),
                            length) != length) {
        return std::nullopt;
    }
    return wide;
}

std::optional<std::string> FromWide(unsigned codePage, const std::wstring& wide) {
    if (wide.empty()) return std::string();
    const int size = static_cast<int>(wide.size());
    // Best-fit mapping would turn characters the code page lacks into look-alikes; asking for
    // none and for the default character's use makes such a text an error instead. Some code
    // pages (UTF-8, the ISO-2022 ones) accept neither, and are checked by the round trip below.
    DWORD flags = WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultPtr = &usedDefault;
    int length = WideCharToMultiByte(codePage, flags, wide.data(), size, nullptr, 0, nullptr,
                                     usedDefaultPtr);
    if (length <= 0 &&
        (GetLastError() == ERROR_INVALID_FLAGS || GetLastError() == ERROR_INVALID_PARAMETER)) {
        flags = 0;
        usedDefaultPtr = nullptr;
        length = WideCharToMultiByte(codePage, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    }
    if (length <= 0 || usedDefault) return std::nullopt;
    std::string bytes(static_cast<size_t>(length), '\0');
    if (WideCharToMultiByte(codePage, flags, wide.data(), size, bytes.data(), length, nullptr,
                            usedDefaultPtr) != length ||
        usedDefault) {
        return std::nullopt;
    }
    // Whatever the flags did, a text that does not come back as it went is not carried.
    std::optional<std::wstring> back = ToWide(codePage, bytes);
    if (!back || *back != wide) return std::nullopt;
    return bytes;
}

class Win32CodePage : public CodePage {
public:
    explicit Win32CodePage(unsigned number) : number_(number) {}

    std::optional<std::string> ToUtf8(std::string_view bytes) override {
        std::optional<std::wstring> wide = ToWide(number_, bytes);
        if (!wide) return std::nullopt;
        return FromWide(CP_UTF8, *wide);
    }
    std::optional<std::string> FromUtf8(std::string_view utf8) override {
        std::optional<std::wstring> wide = ToWide(CP_UTF8, utf8);
        if (!wide) return std::nullopt;
        return FromWide(number_, *wide);
    }

private:
    unsigned number_;
};

}  // namespace

std::unique_ptr<CodePage> OpenCodePage(unsigned number) {
    if (number == 0 || number > 65535 || !IsValidCodePage(number)) return nullptr;
    return std::make_unique<Win32CodePage>(number);
}

unsigned DefaultCodePage() { return GetACP(); }

}  // namespace ew::ewdat
