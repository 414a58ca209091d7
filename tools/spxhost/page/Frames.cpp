// A document's frames: its frames collection, which hands out each frame's window by index,
// and the window, which hands out the frame's document, denies it (a frame of another site) or
// has none.

#include "ComObjects.h"

namespace spxhost::com {

HRESULT FramesCollection::QueryInterface(REFIID iid, void** out) {
    return AnswerAs<IHTMLFramesCollection2>("IHTMLFramesCollection2", iid, out,
                                            {__uuidof(IHTMLFramesCollection2)});
}

HRESULT FramesCollection::get_length(LONG* out) {
    return Guard("IHTMLFramesCollection2", "get_length", [&]() -> HRESULT {
        Log("get_length");
        if (!out) return E_POINTER;
        *out = static_cast<LONG>(DocumentObjects().frames.size());
        return S_OK;
    });
}

HRESULT FramesCollection::item(VARIANT* index, VARIANT* out) {
    return Guard("IHTMLFramesCollection2", "item", [&]() -> HRESULT {
        if (g_keepCalls) Log("item(", index ? VariantText(*index) : std::string("null"), ")");
        if (!index || !out) return E_POINTER;
        // The plugin asks by index only; a frame's name is a fault worth seeing.
        if (V_VT(index) != VT_I4) return Unexpected("IHTMLFramesCollection2", "item");
        const LONG at = V_I4(index);
        if (at < 0 || static_cast<size_t>(at) >= DocumentObjects().frames.size())
            return E_INVALIDARG;
        Window& window = DocumentObjects().frames[static_cast<size_t>(at)]->window;
        VariantInit(out);
        V_VT(out) = VT_DISPATCH;
        IDispatch* dispatch = nullptr;
        HandOver(static_cast<IHTMLWindow2*>(&window), &dispatch);
        V_DISPATCH(out) = dispatch;
        return S_OK;
    });
}

HRESULT Window::QueryInterface(REFIID iid, void** out) {
    return AnswerAs<IHTMLWindow2>("IHTMLWindow2", iid, out,
                                  {__uuidof(IHTMLFramesCollection2), __uuidof(IHTMLWindow2)});
}

HRESULT Window::get_document(IHTMLDocument2** out) {
    return Guard("IHTMLWindow2", "get_document", [&]() -> HRESULT {
        Log("get_document");
        if (!out) return E_POINTER;
        *out = nullptr;
        // The window's own frame: found by its identity among its document's frames.
        for (const auto& frame : DocumentObjects().frames) {
            if (&frame->windowId != &id_) continue;
            if (frame->model.denied) return E_ACCESSDENIED;
            if (!frame->objects) return S_OK;
            return HandOver(static_cast<IHTMLDocument2*>(&frame->objects->document), out);
        }
        return E_FAIL;
    });
}

}  // namespace spxhost::com
