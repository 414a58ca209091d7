// The views of an element that the plugin calls: the element view (its tag) and the value
// views of inputs, text areas and lists (name, value, type, checked flag), which hand out the
// element's texts and take the values that the plugin writes, each write shown in the
// transcript and followed by what the page's script runs then (OnPutValue).

#include <cstdio>
#include <functional>

#include "ComObjects.h"
#include "Utf8.h"

namespace spxhost {
namespace com {
namespace {

// What runs inside each put_value (OnPutValue).
std::function<void()> g_onPutValue;

// The units of a put_value text that its transcript line shows.
constexpr size_t kShownUnits = 1024;

// The units of a text as the transcript's "hex" shows them: each in little-endian order.
std::string Hex(const wchar_t* text, size_t length) {
    std::string out;
    char byte[3];
    for (size_t i = 0; i < length; ++i) {
        unsigned unit = static_cast<unsigned>(text[i]);
        std::snprintf(byte, sizeof byte, "%02x", unit & 0xff);
        out += byte;
        std::snprintf(byte, sizeof byte, "%02x", (unit >> 8) & 0xff);
        out += byte;
    }
    return out;
}

}  // namespace

ElementView::ElementView(Element& element) : PageObject(element) {}
Element& ElementView::Owner() const { return static_cast<Element&>(id_); }

HRESULT ElementView::QueryInterface(REFIID iid, void** out) {
    return Guard("IHTMLElement", "QueryInterface", [&]() -> HRESULT {
        LogQuery(iid);
        return Owner().QueryInterface(iid, out);
    });
}

HRESULT ElementView::get_tagName(BSTR* out) {
    return Guard("IHTMLElement", "get_tagName", [&]() -> HRESULT {
        Log("get_tagName");
        if (!out) return E_POINTER;
        if (Owner().model.Fails("tagName")) return E_FAIL;
        return HandOutText(Owner().model.tag, out);
    });
}

template <class Unused>
ValueView<Unused>::ValueView(Element& element) : PageObject<Unused>(element) {}
template <class Unused>
Element& ValueView<Unused>::Owner() const {
    return static_cast<Element&>(this->id_);
}

template <class Unused>
HRESULT ValueView<Unused>::QueryInterface(REFIID iid, void** out) {
    return this->Guard(kIface, "QueryInterface", [&]() -> HRESULT {
        this->LogQuery(iid);
        return Owner().QueryInterface(iid, out);
    });
}

template <class Unused>
HRESULT ValueView<Unused>::GetText(const char* call, const PageText& text, BSTR* out) {
    this->Log("get_", call);
    return HandOutUnlessFailing(Owner().model, call, text, out);
}

template <class Unused>
HRESULT ValueView<Unused>::get_name(BSTR* out) {
    return this->Guard(kIface, "get_name",
                       [&] { return GetText("name", Owner().model.name, out); });
}
template <class Unused>
HRESULT ValueView<Unused>::get_value(BSTR* out) {
    // Without a control the model's text is handed out as it is, never copied first: a value
    // of a hundred million characters would otherwise be held three times.
    return this->Guard(kIface, "get_value", [&] {
        return Owner().live.valueWindow || Owner().model.kind == Element::Kind::Select
                   ? GetText("value", Owner().Value(), out)
                   : GetText("value", Owner().model.value, out);
    });
}
template <class Unused>
HRESULT ValueView<Unused>::get_type(BSTR* out) {
    return this->Guard(kIface, "get_type",
                       [&] { return GetText("type", Owner().model.type, out); });
}

template <class Unused>
HRESULT ValueView<Unused>::put_value(BSTR value) {
    return this->Guard(kIface, "put_value", [&]() -> HRESULT {
        this->Log("put_value");
        const std::wstring_view text(value, SysStringLen(value));
        if (this->DocumentObjects().Reporting()) {
            // A long text shows its length and its start: the line of a value of a hundred
            // million characters would cost the host more than the plugin's whole restore.
            const std::wstring_view shown = text.substr(0, kShownUnits);
            nlohmann::ordered_json line;
            line["call"] = "put_value";
            line["ordinal"] = Owner().ordinal;
            line["text"] = Utf16ToUtf8(shown);
            line["hex"] = Hex(shown.data(), shown.size());
            if (shown.size() < text.size()) line["length"] = text.size();
            this->DocumentObjects().Report(line);
        }
        if (Owner().model.Fails("put_value")) return E_FAIL;
        Owner().SetValue(text);
        // The page's script runs while the plugin waits in its call, as it would in the engine.
        if (g_onPutValue) g_onPutValue();
        return S_OK;
    });
}

template class ValueView<IHTMLInputElementUnused>;
template class ValueView<IHTMLTextAreaElementUnused>;
template class ValueView<IHTMLSelectElementUnused>;

HRESULT InputView::get_checked(VARIANT_BOOL* out) {
    return Guard("IHTMLInputElement", "get_checked", [&]() -> HRESULT {
        Log("get_checked");
        if (!out) return E_POINTER;
        if (Owner().model.Fails("checked")) return E_FAIL;
        *out = Owner().Checked() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

}  // namespace com

void OnPutValue(std::function<void()> script) { com::g_onPutValue = std::move(script); }

}  // namespace spxhost
