#include "host/WinDocumentSource.h"

#include <exdisp.h>
#include <mshtml.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <new>
#include <optional>
#include <string_view>
#include <type_traits>

#include "spx/Codes.h"
#include "store/PageStore.h"
#include "store/PlainText.h"
#include "store/Wtf8.h"
#include "win/CodePage.h"

namespace ew::host {

using Microsoft::WRL::ComPtr;

namespace {

// ASCII has the same units in UTF-16 and the same bytes in every ANSI code page, and loses
// nothing on the way: most of a page's texts are ASCII, and take no conversion at all either way.
bool IsAscii(wchar_t c) { return c < 0x80; }
bool IsAscii(char c) { return static_cast<unsigned char>(c) < 0x80; }

template <class Text>
bool AllAscii(const Text& text) {
    return std::all_of(text.begin(), text.end(), [](auto c) { return IsAscii(c); });
}

// The ANSI form of a text ends at its first null character, as the system's conversion of a
// null-terminated text does.
std::wstring_view UpToNull(std::wstring_view text) { return text.substr(0, text.find(L'\0')); }

// The exact form of a page's text (generalized UTF-8, store/Wtf8.h), its null characters and lone
// surrogates included.
void PutExact(std::wstring_view wide, store::PlainText& exact) {
    exact.resize(store::wtf8::Encode(wide.data(), wide.size(), nullptr));
    store::wtf8::Encode(wide.data(), wide.size(), exact.data());
}

// The ANSI form of a text written into the page, by best fit as a page's text is read.
std::optional<store::PlainText> AnsiOf(std::wstring_view wide) {
    const std::wstring_view ansi = UpToNull(wide);
    if (AllAscii(ansi)) return store::PlainText(ansi.begin(), ansi.end());
    return win::FromUtf16<store::PlainText, store::PlainWideText>(ansi, CP_ACP);
}

}  // namespace

void WipeAndFreeBstr(BSTR text) noexcept {
    store::WipeBytes(text, SysStringByteLen(text));
    SysFreeString(text);
}

void ReadPageText(BSTR text, forms::TextSink& out) {
    if (!text) return;
    // The whole BSTR, null characters included: the exact form keeps them, where the ANSI form
    // stops at the first.
    const std::wstring_view wide(text, SysStringLen(text));
    const std::wstring_view upToNull = UpToNull(wide);
    const bool cut = upToNull.size() != wide.size();
    if (AllAscii(upToNull)) {
        std::transform(upToNull.begin(), upToNull.end(), out.Room(upToNull.size()),
                       [](wchar_t c) { return static_cast<char>(c); });
        if (cut) PutExact(wide, out.exact);
        return;
    }
    std::optional<win::BasicFitted<store::PlainText>> ansi =
        win::FitFromUtf16<store::PlainText, store::PlainWideText>(upToNull, CP_ACP);
    if (!ansi) return;
    out.Put(ansi->bytes);
    // A lone surrogate takes the default character, so that its text is kept exactly too.
    if (!ansi->exact || cut) PutExact(wide, out.exact);
}

PlainBstr ToBstr(std::string_view value, std::string_view exact) {
    // Most stored values are ASCII: widened straight into the BSTR, with no conversion call and
    // no copy on the way (a restore writes one for every field).
    if (exact.empty() && AllAscii(value)) {
        PlainBstr out(SysAllocStringLen(nullptr, static_cast<UINT>(value.size())));
        if (!out) throw std::bad_alloc();
        std::transform(value.begin(), value.end(), out.Get(),
                       [](char c) { return static_cast<wchar_t>(c); });
        return out;
    }
    if (!exact.empty()) {
        // Decoded straight into the BSTR; a text that is no generalized UTF-8 is none.
        if (const std::optional<size_t> units = store::wtf8::Decode<wchar_t>(exact, nullptr)) {
            PlainBstr out(SysAllocStringLen(nullptr, static_cast<UINT>(*units)));
            if (!out) throw std::bad_alloc();
            store::wtf8::Decode(exact, out.Get());
            // The exact text only where it stands for the stored ANSI value: where its ANSI form
            // is that value. A file whose value was changed without its exact text (by hand,
            // say) gets the value it holds.
            const std::optional<store::PlainText> ansi =
                AnsiOf(std::wstring_view(out.Get(), *units));
            if (ansi && *ansi == value) return out;
        }
    }
    const std::optional<store::PlainWideText> wide =
        win::ToUtf16<store::PlainWideText>(value, CP_ACP);
    const std::wstring_view text = wide ? std::wstring_view(*wide) : std::wstring_view();
    PlainBstr out(SysAllocStringLen(text.data(), static_cast<UINT>(text.size())));
    if (!out) throw std::bad_alloc();
    return out;
}

namespace {

// One text getter of the page's objects, in both forms: a failing call, or one that hands over
// a null BSTR, reads as "". A BSTR is freed once it is converted, and also when the call failed
// and handed one over all the same: its text is then not used.
template <class Interface>
void ReadText(Interface* object, HRESULT (STDMETHODCALLTYPE Interface::*getter)(BSTR*),
              forms::TextSink& out) {
    PlainBstr text;  // may be a password's
    if (FAILED((object->*getter)(text.Out()))) return;
    ReadPageText(text.Get(), out);
}

template <class Interface>
forms::PageText ReadText(Interface* object, HRESULT (STDMETHODCALLTYPE Interface::*getter)(BSTR*)) {
    forms::TextSink out;
    ReadText(object, getter, out);
    return {std::string(out.Ansi()), std::string(out.exact)};
}

// An INPUT, TEXTAREA or SELECT through its own view of the engine's element. The three views
// read and write name, value and type alike; only an input has a checked state.
template <class View>
class WinFormElement : public forms::FormElement {
public:
    explicit WinFormElement(View* view) : view_(view) {}

    void Name(forms::TextSink& out) override { ReadText(view_, &View::get_name, out); }
    void Value(forms::TextSink& out) override { ReadText(view_, &View::get_value, out); }
    void Type(forms::TextSink& out) override { ReadText(view_, &View::get_type, out); }
    int32_t Checked() override {
        VARIANT_BOOL checked = 0;  // a failing call reads as not checked
        if constexpr (std::is_same_v<View, IHTMLInputElement>) view_->get_checked(&checked);
        return static_cast<int32_t>(checked);  // VARIANT_TRUE widens to -1
    }
    void PutValue(std::string_view value, std::string_view exact) override {
        // The text may be a password's: zeroed before it is freed.
        const PlainBstr text = ToBstr(value, exact);
        view_->put_value(text.Get());  // a failing write is passed over
    }

private:
    View* view_;  // held by the walk for the length of the step
};

// An argument of a call by ordinal. A VARIANT that holds an integer owns nothing, so it has
// nothing to clear: the walk makes two for every element of the page.
VARIANT IntegerVariant(LONG value) {
    VARIANT v{};
    V_VT(&v) = VT_I4;
    V_I4(&v) = value;
    return v;
}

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

// A VARIANT that a call fills in, cleared (its interface released, its text freed) when it goes.
class HeldVariant {
public:
    HeldVariant() { VariantInit(&value_); }
    HeldVariant(const HeldVariant&) = delete;
    HeldVariant& operator=(const HeldVariant&) = delete;
    ~HeldVariant() { VariantClear(&value_); }
    VARIANT* Out() {
        VariantClear(&value_);
        return &value_;
    }
    // The interface it holds as an IDispatch (or IUnknown), with a reference of its own.
    ComPtr<IUnknown> Object() const {
        ComPtr<IUnknown> object;
        if (V_VT(&value_) == VT_DISPATCH) object = V_DISPATCH(&value_);
        if (V_VT(&value_) == VT_UNKNOWN) object = V_UNKNOWN(&value_);
        return object;
    }

private:
    VARIANT value_;
};

class WinDocument : public forms::Document {
public:
    WinDocument(ComPtr<IDispatch> dispatch, ComPtr<IHTMLDocument2> html)
        : dispatch_(std::move(dispatch)), html_(std::move(html)) {}

    forms::PageText Url() override { return ReadText(html_.Get(), &IHTMLDocument2::get_URL); }

    forms::PageText Title() override { return ReadText(html_.Get(), &IHTMLDocument2::get_title); }

    // The count of the all-collection: every element of the page, form elements among them.
    // The collection and its count are kept for the walk that follows, which then asks for
    // neither again, so that the page sees the same calls in the same order as a walk alone.
    size_t FormElementCountBound() override {
        Collect();
        return read_ == Read::Collected && count_ > 0 ? static_cast<size_t>(count_) : 0;
    }

    bool WalkFormElements(const Step& step) override {
        if (read_ == Read::None) Collect();
        const bool collected = read_ == Read::Collected;
        read_ = Read::None;
        if (!collected) return false;
        IHTMLElementCollection* const all = all_.Get();
        const LONG count = count_;
        forms::TextSink tag;  // one buffer for every element's tag
        for (LONG ordinal = 0; ordinal < count; ++ordinal) {
            // Declared in this order so that they go in the reverse one: the item first (the
            // view of the element's kind is gone by then), then the element view.
            ComPtr<IHTMLElement> element;
            ComPtr<IDispatch> item;
            all->item(IntegerVariant(ordinal), IntegerVariant(0), &item);
            if (!item || FAILED(item.As(&element)) || !element) continue;
            tag.Clear();
            ReadText(element.Get(), &IHTMLElement::get_tagName, tag);
            const int32_t at = static_cast<int32_t>(ordinal);
            if (store::EqualsIgnoringAsciiCase(tag.Ansi(), "INPUT")) {
                VisitAs<IHTMLInputElement>(element, at, step);
            } else if (store::EqualsIgnoringAsciiCase(tag.Ansi(), "TEXTAREA")) {
                VisitAs<IHTMLTextAreaElement>(element, at, step);
            } else if (store::EqualsIgnoringAsciiCase(tag.Ansi(), "SELECT")) {
                VisitAs<IHTMLSelectElement>(element, at, step);
            }
        }
        return true;
    }

    // The frames collection is kept from the count to the frames asked for after it, and goes
    // with the document.
    size_t FrameCount() override {
        frames_.Reset();
        ComPtr<IHTMLFramesCollection2> frames;
        if (FAILED(html_->get_frames(&frames)) || !frames) return 0;
        LONG length = 0;
        if (FAILED(frames->get_length(&length)) || length <= 0) return 0;
        frames_ = std::move(frames);
        return static_cast<size_t>(length);
    }

    // The frame's window, then its document: a frame of another site denies it
    // (E_ACCESSDENIED), one that is still loading may have none; either is no document.
    std::unique_ptr<forms::Document> Frame(size_t index) override {
        if (!frames_) return nullptr;
        VARIANT at = IntegerVariant(static_cast<LONG>(index));
        HeldVariant item;
        if (FAILED(frames_->item(&at, item.Out()))) return nullptr;
        const ComPtr<IUnknown> object = item.Object();
        ComPtr<IHTMLWindow2> window;
        if (!object || FAILED(object.As(&window)) || !window) return nullptr;
        ComPtr<IHTMLDocument2> html;
        if (FAILED(window->get_document(&html)) || !html) return nullptr;
        ComPtr<IDispatch> dispatch;
        if (FAILED(html.As(&dispatch)) || !dispatch) return nullptr;
        return std::make_unique<WinDocument>(std::move(dispatch), std::move(html));
    }

private:
    // The all-collection and its count, read once: the walk goes by the count the page gave at
    // its start. The collection is kept until the document goes: the page's elements stay
    // alive to the end of the command that walked them (the capture's question, save and
    // message come after).
    void Collect() {
        ComPtr<IHTMLElementCollection> all;
        html_->get_all(&all);
        read_ = all ? Read::Collected : Read::Failed;
        if (!all) return;
        all_ = all;
        count_ = 0;
        if (FAILED(all->get_length(&count_))) count_ = 0;
    }

    ComPtr<IDispatch> dispatch_;
    ComPtr<IHTMLDocument2> html_;
    ComPtr<IHTMLFramesCollection2> frames_;  // of the last count of frames
    ComPtr<IHTMLElementCollection> all_;  // of the last walk; released first
    LONG count_ = 0;
    // Whether the collection was asked for on behalf of the walk to come, and what it gave.
    enum class Read { None, Collected, Failed } read_ = Read::None;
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
