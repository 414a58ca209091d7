// The browser and its document as the plugin meets them: the browser hands out the document
// of the kind that the page describes (HTML, another kind, none, or a failure), and the document
// its address, title, all-collection and frames collection.

#include "ComObjects.h"

namespace spxhost::com {

// One pointer serves the three listed interfaces, as IWebBrowser2 derives from IWebBrowserApp,
// which derives from IWebBrowser.
HRESULT Browser::QueryInterface(REFIID iid, void** out) {
    return AnswerAs<IWebBrowser2>(
        "IWebBrowser2", iid, out,
        {__uuidof(IWebBrowser), __uuidof(IWebBrowserApp), __uuidof(IWebBrowser2)});
}

HRESULT Browser::get_Document(IDispatch** out) {
    return Guard("IWebBrowser2", "get_Document", [&]() -> HRESULT {
        Log("get_Document");
        if (!out) return E_POINTER;
        // ParsePage lets through only the five kinds handled here, so a new kind needs a branch
        // here and an entry in its list; without the branch it would end in the final E_FAIL.
        const std::string& kind = DocumentObjects().model.document;
        if (kind == "html")
            return HandOver(static_cast<IHTMLDocument2*>(&DocumentObjects().document), out);
        if (kind == "other")
            return HandOver(static_cast<IDispatch*>(&DocumentObjects().other), out);
        // Success with a null pointer: a caller that checks only the result would go on with no
        // document.
        if (kind == "none") {
            *out = nullptr;
            return S_OK;
        }
        if (kind == "fail-with-pointer") {
            // HandOver's own result is dropped on purpose: the caller gets E_FAIL together with a
            // filled pointer, which "fail" never gives.
            HandOver(static_cast<IHTMLDocument2*>(&DocumentObjects().document), out);
            return E_FAIL;
        }
        return E_FAIL;  // "fail": hands over nothing, not even a null
    });
}

HRESULT Document::QueryInterface(REFIID iid, void** out) {
    return AnswerAs<IHTMLDocument2>("IHTMLDocument2", iid, out,
                                    {__uuidof(IHTMLDocument), __uuidof(IHTMLDocument2)});
}

HRESULT Document::get_URL(BSTR* out) {
    return Guard("IHTMLDocument2", "get_URL", [&]() -> HRESULT {
        Log("get_URL");
        // The key "url" must be spelt as in the set that ReadFail is given for a page or a frame,
        // or a described failure would not be found.
        return HandOutUnlessFailing(DocumentObjects().model, "url", DocumentObjects().model.url,
                                    out);
    });
}

HRESULT Document::get_title(BSTR* out) {
    return Guard("IHTMLDocument2", "get_title", [&]() -> HRESULT {
        Log("get_title");
        return HandOutUnlessFailing(DocumentObjects().model, "title", DocumentObjects().model.title,
                                    out);
    });
}

HRESULT Document::get_all(IHTMLElementCollection** out) {
    return Guard("IHTMLDocument2", "get_all", [&]() -> HRESULT {
        Log("get_all");
        if (!out) return E_POINTER;
        // No collection is reported as S_OK and null, not as an error, and whatever *out held
        // before is overwritten.
        if (!DocumentObjects().model.collection) {
            *out = nullptr;
            return S_OK;
        }
        return HandOver(static_cast<IHTMLElementCollection*>(&DocumentObjects().collection), out);
    });
}

HRESULT Document::get_frames(IHTMLFramesCollection2** out) {
    return Guard("IHTMLDocument2", "get_frames", [&]() -> HRESULT {
        Log("get_frames");
        if (!out) return E_POINTER;
        // Handed out for a document without frames too; the collection's length is then 0.
        return HandOver(static_cast<IHTMLFramesCollection2*>(&DocumentObjects().framesCollection),
                        out);
    });
}

// The list of further interfaces is empty: unlike Document, this one names no HTML interface.
HRESULT OtherDocument::QueryInterface(REFIID iid, void** out) {
    return AnswerAs<IDispatch>("IDispatch", iid, out, {});
}

}  // namespace spxhost::com
