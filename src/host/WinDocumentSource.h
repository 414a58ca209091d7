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

// Page text as ANSI bytes of the system code page: the whole BSTR up to its first null
// character, "" for a null BSTR. Characters the code page lacks take its best fit or its
// default character.
std::string ToAnsi(BSTR text);

// An ANSI text converted whole into a new BSTR of the converted length.
win::UniqueBstr ToBstr(std::string_view text);

}  // namespace ew::host
