// Code pages through iconv. glibc's tables differ from Windows' in a few characters; where they
// do, the Windows build is the one that counts.
#include <iconv.h>

#include <cerrno>
#include <string>

#include "CodePage.h"

namespace ew::ewdat {

namespace {

std::string IconvName(unsigned number) {
    switch (number) {
        case 65001:
            return "UTF-8";
        case 20127:
            return "ASCII";
        case 20866:
            return "KOI8-R";
        case 21866:
            return "KOI8-U";
        case 20932:
            return "EUC-JP";
        case 51949:
            return "EUC-KR";
        case 54936:
            return "GB18030";
        default:
            break;
    }
    if (number >= 28591 && number <= 28599) return "ISO-8859-" + std::to_string(number - 28590);
    return "CP" + std::to_string(number);
}

class Iconv {
public:
    Iconv(const std::string& to, const std::string& from)
        : cd_(iconv_open(to.c_str(), from.c_str())) {}
    ~Iconv() {
        if (Valid()) iconv_close(cd_);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    std::optional<std::string> Convert(std::string_view in) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // a fresh shift state for each text
        std::string out(in.size() * 4 + 16, '\0');
        char* inPtr = const_cast<char*>(in.data());
        size_t inLeft = in.size();
        size_t done = 0;
        for (;;) {
            char* outPtr = out.data() + done;
            size_t outLeft = out.size() - done;
            size_t result = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
            done = out.size() - outLeft;
            if (result != static_cast<size_t>(-1)) {
                // Flush any shift sequence the target needs at the end.
                outPtr = out.data() + done;
                outLeft = out.size() - done;
                if (iconv(cd_, nullptr, nullptr, &outPtr, &outLeft) == static_cast<size_t>(-1)) {
                    return std::nullopt;
                }
                out.resize(out.size() - outLeft);
                return out;
            }
            if (errno != E2BIG) return std::nullopt;  // EILSEQ or EINVAL: not convertible
            out.resize(out.size() * 2);
        }
    }

private:
    iconv_t cd_;
};

class IconvCodePage : public CodePage {
public:
    explicit IconvCodePage(const std::string& name)
        : toUtf8_("UTF-8", name), fromUtf8_(name, "UTF-8") {}
    bool Valid() const { return toUtf8_.Valid() && fromUtf8_.Valid(); }

    std::optional<std::string> ToUtf8(std::string_view bytes) override {
        return toUtf8_.Convert(bytes);
    }
    std::optional<std::string> FromUtf8(std::string_view utf8) override {
        return fromUtf8_.Convert(utf8);
    }

private:
    Iconv toUtf8_;
    Iconv fromUtf8_;
};

}  // namespace

std::unique_ptr<CodePage> OpenCodePage(unsigned number) {
    auto page = std::make_unique<IconvCodePage>(IconvName(number));
    if (!page->Valid()) return nullptr;
    return page;
}

unsigned DefaultCodePage() { return 1252; }

}  // namespace ew::ewdat
