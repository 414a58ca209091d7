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

class WinInputElement : public forms::InputElement {
public:
    explicit WinInputElement(IHTMLInputElement* input) : input_(input) {}

    std::string Name() override { return ReadText(input_, &IHTMLInputElement::get_name); }
    std::string Value() override { return ReadText(input_, &IHTMLInputElement::get_value); }
    std::string Type() override { return ReadText(input_, &IHTMLInputElement::get_type); }
    int32_t Checked() override {
        VARIANT_BOOL checked = 0;  // a failing call reads as not checked
        input_->get_checked(&checked);
        return static_cast<int32_t>(checked);  // VARIANT_TRUE widens to -1
    }
    void PutValue(std::string_view value) override {
        const win::UniqueBstr text = ToBstr(value);
        input_->put_value(text.Get());  // a failing write is passed over
    }

private:
    IHTMLInputElement* input_;  // held by the walk for the length of the step
};

class WinDocument : public forms::Document {
public:
    WinDocument(ComPtr<IDispatch> dispatch, ComPtr<IHTMLDocument2> html)
        : dispatch_(std::move(dispatch)), html_(std::move(html)) {}

    std::string Url() override { return ReadText(html_.Get(), &IHTMLDocument2::get_URL); }

    std::string Title() override { return ReadText(html_.Get(), &IHTMLDocument2::get_title); }

    bool WalkInputElements(const Step& step) override {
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
            // Declared in this order so that they go in the reverse one: the input view and the
            // item first, then the arguments are cleared, then the element view.
            ComPtr<IHTMLElement> element;
            const win::UniqueVariant name(ordinal);
            const win::UniqueVariant index(0);
            ComPtr<IDispatch> item;
            all->item(name.Get(), index.Get(), &item);
            if (!item || FAILED(item.As(&element)) || !element) continue;
            const std::string tag = ReadText(element.Get(), &IHTMLElement::get_tagName);
            if (!store::EqualsIgnoringAsciiCase(tag, "INPUT")) continue;
            ComPtr<IHTMLInputElement> input;
            if (FAILED(element.As(&input)) || !input) continue;
            WinInputElement view(input.Get());
            step(static_cast<int32_t>(ordinal), view);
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
