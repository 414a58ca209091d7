#include "host/WinDocumentSource.h"

#include <exdisp.h>
#include <mshtml.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstdint>
#include <cwchar>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>

#include "spx/Codes.h"
#include "store/PageStore.h"
#include "win/CodePage.h"

namespace ew::host {

using Microsoft::WRL::ComPtr;

std::string ToAnsi(BSTR text) {
    if (!text) return std::string();
    // Up to the first null character: a BSTR may carry more, but the page's text ends there.
    const std::wstring_view wide(text, std::wcslen(text));
    std::optional<std::string> ansi = win::FromUtf16(wide, CP_ACP);
    return ansi ? std::move(*ansi) : std::string();
}

win::UniqueBstr ToBstr(std::string_view text) {
    const std::optional<std::wstring> wide = win::ToUtf16(text, CP_ACP);
    const std::wstring empty;
    const std::wstring& value = wide ? *wide : empty;
    win::UniqueBstr out(SysAllocStringLen(value.data(), static_cast<UINT>(value.size())));
    if (!out) throw std::bad_alloc();
    return out;
}

namespace {

// One text getter of the page's objects, as ANSI text: a failing call, or one that hands over a
// null BSTR, reads as "". The BSTR is freed once it is converted.
template <class Interface>
std::string ReadText(Interface* object, HRESULT (STDMETHODCALLTYPE Interface::*getter)(BSTR*)) {
    win::UniqueBstr text;
    (object->*getter)(text.Out());
    return ToAnsi(text.Get());
}

// An INPUT, TEXTAREA or SELECT through its own view of the engine's element. The three views
// read and write name, value and type alike; only an input has a checked state.
template <class View>
class WinFormElement : public forms::FormElement {
public:
    explicit WinFormElement(View* view) : view_(view) {}

    std::string Name() override { return ReadText(view_, &View::get_name); }
    std::string Value() override { return ReadText(view_, &View::get_value); }
    std::string Type() override { return ReadText(view_, &View::get_type); }
    int32_t Checked() override {
        VARIANT_BOOL checked = 0;  // a failing call reads as not checked
        if constexpr (std::is_same_v<View, IHTMLInputElement>) view_->get_checked(&checked);
        return static_cast<int32_t>(checked);  // VARIANT_TRUE widens to -1
    }
    void PutValue(std::string_view value) override {
        const win::UniqueBstr text = ToBstr(value);
        view_->put_value(text.Get());  // a failing write is passed over
    }

private:
    View* view_;  // held by the walk for the length of the step
};

// Hands the element to `step` through its view of kind `View`; an element without that view is
// passed over. The view is released when the step has ended.
template <class View>
void VisitAs(const ComPtr<IHTMLElement>& element, int32_t ordinal,
             const forms::Document::Step& step) {
    ComPtr<View> view;
    if (FAILED(element.As(&view)) || !view) return;
    WinFormElement<View> form(view.Get());
    step(ordinal, form);
}

class WinDocument : public forms::Document {
public:
    WinDocument(ComPtr<IDispatch> dispatch, ComPtr<IHTMLDocument2> html)
        : dispatch_(std::move(dispatch)), html_(std::move(html)) {}

    std::string Url() override { return ReadText(html_.Get(), &IHTMLDocument2::get_URL); }

    std::string Title() override { return ReadText(html_.Get(), &IHTMLDocument2::get_title); }

    bool WalkFormElements(const Step& step) override {
        ComPtr<IHTMLElementCollection> all;
        html_->get_all(&all);
        if (!all) return false;
        // Kept until the document goes: the page's elements stay alive to the end of the
        // command that walked them (the capture's question, save and message come after).
        all_ = all;
        LONG count = 0;
        // Read once: the walk goes by the count the page gave at its start.
        if (FAILED(all->get_length(&count))) count = 0;
        for (LONG ordinal = 0; ordinal < count; ++ordinal) {
            // Declared in this order so that they go in the reverse one: the item first (the
            // view of the element's kind is gone by then), then the arguments are cleared, then
            // the element view.
            ComPtr<IHTMLElement> element;
            const win::UniqueVariant name(ordinal);
            const win::UniqueVariant index(0);
            ComPtr<IDispatch> item;
            all->item(name.Get(), index.Get(), &item);
            if (!item || FAILED(item.As(&element)) || !element) continue;
            const std::string tag = ReadText(element.Get(), &IHTMLElement::get_tagName);
            const int32_t at = static_cast<int32_t>(ordinal);
            if (store::EqualsIgnoringAsciiCase(tag, "INPUT")) {
                VisitAs<IHTMLInputElement>(element, at, step);
            } else if (store::EqualsIgnoringAsciiCase(tag, "TEXTAREA")) {
                VisitAs<IHTMLTextAreaElement>(element, at, step);
            } else if (store::EqualsIgnoringAsciiCase(tag, "SELECT")) {
                VisitAs<IHTMLSelectElement>(element, at, step);
            }
        }
        return true;
    }

private:
    ComPtr<IDispatch> dispatch_;
    ComPtr<IHTMLDocument2> html_;
    ComPtr<IHTMLElementCollection> all_;  // of the last walk; released first
};

}  // namespace

std::unique_ptr<forms::Document> WinDocumentSource::ActiveDocument() {
    int32_t view = -1;
    if (query_(spx::kQueryActiveView, &view, nullptr) != 0) return nullptr;
    // The browser stays the host's: no reference is added to it or released.
    IWebBrowser2* browser = nullptr;
    if (query_(spx::kQueryBrowser, reinterpret_cast<void*>(static_cast<intptr_t>(view)),
               &browser) != 0 ||
        !browser) {
        return nullptr;
    }
    ComPtr<IDispatch> dispatch;
    // A failing call may still hand over a document; the ComPtr releases it.
    if (FAILED(browser->get_Document(&dispatch)) || !dispatch) return nullptr;
    ComPtr<IHTMLDocument2> html;
    if (FAILED(dispatch.As(&html)) || !html) return nullptr;
    return std::make_unique<WinDocument>(std::move(dispatch), std::move(html));
}

}  // namespace ew::host
