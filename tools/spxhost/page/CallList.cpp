// The list of the calls that the host's queries and the page's objects received, which tests
// ask for (PageTesting.h), and the names that the list gives interfaces and arguments.

#include <exdisp.h>
#include <mshtml.h>

#include "PageObject.h"
#include "Utf8.h"

namespace spxhost {

namespace com {

std::string InterfaceName(REFIID iid) {
    static const struct {
        IID iid;
        const char* name;
    } known[] = {
        {__uuidof(IUnknown), "IUnknown"},
        {__uuidof(IDispatch), "IDispatch"},
        {__uuidof(IWebBrowser), "IWebBrowser"},
        {__uuidof(IWebBrowserApp), "IWebBrowserApp"},
        {__uuidof(IWebBrowser2), "IWebBrowser2"},
        {__uuidof(IHTMLDocument), "IHTMLDocument"},
        {__uuidof(IHTMLDocument2), "IHTMLDocument2"},
        {__uuidof(IHTMLElementCollection), "IHTMLElementCollection"},
        {__uuidof(IHTMLElement), "IHTMLElement"},
        {__uuidof(IHTMLInputElement), "IHTMLInputElement"},
        {__uuidof(IHTMLTextAreaElement), "IHTMLTextAreaElement"},
        {__uuidof(IHTMLSelectElement), "IHTMLSelectElement"},
        {__uuidof(IHTMLFramesCollection2), "IHTMLFramesCollection2"},
        {__uuidof(IHTMLWindow2), "IHTMLWindow2"},
    };
    for (const auto& k : known) {
        if (IsEqualIID(iid, k.iid)) return k.name;
    }
    wchar_t text[40] = {};
    StringFromGUID2(iid, text, 40);
    return Utf16ToUtf8(text);
}

std::string VariantText(const VARIANT& v) {
    if (V_VT(&v) == VT_I4) return "VT_I4 " + std::to_string(V_I4(&v));
    return "vt " + std::to_string(V_VT(&v));
}

}  // namespace com

std::vector<std::string>& PageCalls() {
    static std::vector<std::string> calls;
    return calls;
}

void KeepPageCalls(bool keep) {
    com::g_keepCalls = keep;
    if (!keep) std::vector<std::string>().swap(PageCalls());
}

void NoteCall(std::string call) {
    if (com::g_keepCalls) PageCalls().push_back(std::move(call));
}

}  // namespace spxhost
