// The document interface on the host's browser view and the HTML engine's COM objects.
#pragma once

#include <functional>
#include <memory>

#include "forms/Document.h"

namespace ew {

// The host's Query service: code, argument, out pointer; 0 is success.
using HostQueryFunction = std::function<int(int code, void* arg, void* out)>;

class WinDocumentSource : public DocumentSource {
public:
    explicit WinDocumentSource(HostQueryFunction query) : query_(std::move(query)) {}

    // Asks the host for the active view (Query 9) and its browser (Query 18, the view id passed
    // by value as the argument), then the browser for its document and the document for its
    // HTML view. nullptr after any of the silent stops, with nothing held.
    std::unique_ptr<Document> ActiveDocument() override;

private:
    HostQueryFunction query_;
};

}  // namespace ew
