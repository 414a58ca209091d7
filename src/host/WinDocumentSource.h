// The document interface on the host's browser view and the HTML engine's COM objects.
#pragma once

#include <windows.h>
// After <windows.h>, whose types it uses.
#include <oleauto.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "forms/Document.h"
#include "win/Unique.h"

namespace ew::host {

// The host's Query service: code, argument, out pointer; 0 is success.
using HostQueryFunction = std::function<int(int code, void* arg, void* out)>;

class WinDocumentSource : public forms::DocumentSource {
public:
    explicit WinDocumentSource(HostQueryFunction query) : query_(std::move(query)) {}

    // Asks the host for the active view (Query 9) and its browser (Query 18, the view id passed
    // by value as the argument), then the browser for its document and the document for its
    // HTML view. nullptr after any of the silent stops, with nothing held. The document holds
    // the element collection of its walk until it goes, so that the page's objects stay alive
    // to the end of the command that walked them.
    std::unique_ptr<forms::Document> ActiveDocument() override;

private:
    HostQueryFunction query_;
};

// Zeroes a BSTR and frees it: any text of the page may be a password's.
void WipeAndFreeBstr(BSTR text) noexcept;
using PlainBstr = win::UniqueAny<win::traits::NullEmpty<BSTR, WipeAndFreeBstr>>;

// Page text in both forms: the ANSI bytes of the system code page up to the first null
// character (characters the code page lacks take its best fit or its default character) and,
// where those lost something (a character, a lone surrogate, anything from a null character on),
// the whole BSTR as generalized UTF-8 (store/Wtf8.h). "" for a null BSTR (no room asked).
void ReadPageText(BSTR text, forms::TextSink& out);

// What a write puts into the page, as a new BSTR that is zeroed as it goes: `exact`
// (generalized UTF-8) where it is not empty and its ANSI form is `value`, otherwise the ANSI
// text `value`, each converted whole.
PlainBstr ToBstr(std::string_view value, std::string_view exact);

}  // namespace ew::host
