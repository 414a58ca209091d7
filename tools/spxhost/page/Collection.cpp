// The document's all-collection: its length (as the page describes it, or the elements'
// count) and each element by its ordinal, the one form of the call that the plugin makes.

#include "ComObjects.h"

namespace spxhost::com {

HRESULT Collection::QueryInterface(REFIID iid, void** out) {
    return AnswerAs<IHTMLElementCollection>("IHTMLElementCollection", iid, out,
                                            {__uuidof(IHTMLElementCollection)});
}

HRESULT Collection::get_length(LONG* out) {
    return Guard("IHTMLElementCollection", "get_length", [&]() -> HRESULT {
        Log("get_length");
        if (!out) return E_POINTER;
        if (DocumentObjects().model.lengthFails) return E_FAIL;
        *out = DocumentObjects().model.Length();
        return S_OK;
    });
}

HRESULT Collection::item(VARIANT name, VARIANT index, IDispatch** out) {
    return Guard("IHTMLElementCollection", "item", [&]() -> HRESULT {
        if (g_keepCalls) Log("item(", VariantText(name), ", ", VariantText(index), ")");
        if (!out) return E_POINTER;
        // The plugin asks by ordinal only; any other form of the call is a fault worth seeing.
        if (V_VT(&name) != VT_I4 || V_VT(&index) != VT_I4 || V_I4(&index) != 0)
            return Unexpected("IHTMLElementCollection", "item");
        const LONG ordinal = V_I4(&name);
        *out = nullptr;
        if (ordinal < 0 || static_cast<size_t>(ordinal) >= DocumentObjects().elements.size() ||
            !DocumentObjects().elements[static_cast<size_t>(ordinal)]) {
            return S_OK;
        }
        Element& e = *DocumentObjects().elements[static_cast<size_t>(ordinal)];
        return HandOver(static_cast<IHTMLElement*>(&e.element), out);
    });
}

}  // namespace spxhost::com
