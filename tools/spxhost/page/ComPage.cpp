// The browser and the HTML engine as the plugin meets them: one COM object per browser,
// document, all-collection and element, serving the page description's texts and taking the
// values that the plugin writes.
//
// The objects belong to the page, not to their reference counts: a count that the plugin lets
// fall below zero shows in ComRefsOutstanding instead of freeing an object it may still call.

#include <exdisp.h>
#include <mshtml.h>
#include <oleauto.h>
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>

#include "Counting.h"
#include "HostTime.h"
#include "LiveInput.h"
#include "BrowserPage.h"
#include "PageModel.h"
#include "PageTesting.h"
#include "UnusedMethods.h"
#include "Utf8.h"

namespace spxhost {
namespace {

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
    };
    for (const auto& k : known) {
        if (IsEqualIID(iid, k.iid)) return k.name;
    }
    wchar_t text[40] = {};
    StringFromGUID2(iid, text, 40);
    return Utf16ToUtf8(text);
}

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

std::string VariantText(const VARIANT& v) {
    if (V_VT(&v) == VT_I4) return "VT_I4 " + std::to_string(V_I4(&v));
    return "vt " + std::to_string(V_VT(&v));
}

struct Objects;

// Whether the calls are listed (PageCalls): only tests read the list, and they ask for it.
bool g_keepCalls = false;

// The units of a put_value text that its transcript line shows.
constexpr size_t kShownUnits = 1024;

// A getter's text as a new BSTR through `out`; a null text is a null BSTR. A text that cannot be
// allocated is E_OUTOFMEMORY, as the engine's getters answer.
HRESULT HandOutText(const PageText& text, BSTR* out) {
    *out = counting::HandOut(text);
    return text && !*out ? E_OUTOFMEMORY : S_OK;
}

// What every object of the page shares: its reference count (one per COM identity), its name in
// the call list, and the report of a call that the plugin was never meant to make.
template <class Unused>
class PageObject : public Unused {
public:
    PageObject(Objects& page, std::string name, LONG& refs)
        : page_(page), name_(std::move(name)), refs_(refs) {}
    PageObject(const PageObject&) = delete;
    PageObject& operator=(const PageObject&) = delete;
    virtual ~PageObject() = default;

    ULONG STDMETHODCALLTYPE AddRef() override {
        InHost host;
        counting::RefAdded();
        return static_cast<ULONG>(++refs_);
    }
    ULONG STDMETHODCALLTYPE Release() override {
        InHost host;
        counting::RefReleased();
        return static_cast<ULONG>(--refs_);
    }

protected:
    HRESULT Unexpected(const char* iface, const char* method) override;
    // Runs a method's body. No C++ exception may leave a COM method: the plugin's side of the
    // call knows nothing of them. An allocation that fails (a value of hundreds of megabytes,
    // say) is E_OUTOFMEMORY and anything else E_FAIL, each reported as an unexpected line.
    template <class Body>
    HRESULT Guard(const char* iface, const char* method, Body&& body) noexcept {
        InHost host;
        try {
            return body();
        } catch (const std::bad_alloc&) {
            ReportThrown(iface, method, "out of memory");
            return E_OUTOFMEMORY;
        } catch (const std::length_error&) {
            // A text longer than a string can be: no memory could hold it either.
            ReportThrown(iface, method, "out of memory");
            return E_OUTOFMEMORY;
        } catch (...) {
            ReportThrown(iface, method, "exception");
            return E_FAIL;
        }
    }
    void ReportThrown(const char* iface, const char* method, const char* what) noexcept;
    // Lists a call as "object.method...": the text is built only while calls are listed, as a
    // page of 100,000 inputs takes half a million of them.
    template <class... Parts>
    void Log(const Parts&... parts) {
        if (!g_keepCalls) return;
        std::string call = name_ + ".";
        ((call += parts), ...);
        NoteCall(std::move(call));
    }
    void LogQuery(REFIID iid) {
        if (g_keepCalls) Log("QueryInterface(", InterfaceName(iid), ")");
    }
    // Hands `object` over through `out` with a reference that the plugin now holds.
    template <class I, class T>
    static HRESULT HandOver(I* object, T** out) {
        object->AddRef();
        *out = object;
        return S_OK;
    }

    Objects& page_;
    std::string name_;
    LONG& refs_;
};

class Browser : public PageObject<IWebBrowser2Unused> {
public:
    using PageObject::PageObject;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE get_Document(IDispatch** out) override;
};

class Document : public PageObject<IHTMLDocument2Unused> {
public:
    using PageObject::PageObject;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE get_URL(BSTR* out) override;
    HRESULT STDMETHODCALLTYPE get_title(BSTR* out) override;
    HRESULT STDMETHODCALLTYPE get_all(IHTMLElementCollection** out) override;
};

// A document of another kind than HTML: it answers IDispatch only.
class OtherDocument : public PageObject<IDispatchUnused> {
public:
    using PageObject::PageObject;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
};

class Collection : public PageObject<IHTMLElementCollectionUnused> {
public:
    using PageObject::PageObject;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE get_length(LONG* out) override;
    HRESULT STDMETHODCALLTYPE item(VARIANT name, VARIANT index, IDispatch** out) override;
};

class Element;

class ElementView : public PageObject<IHTMLElementUnused> {
public:
    ElementView(Objects& page, std::string name, LONG& refs, Element& element)
        : PageObject(page, std::move(name), refs), element_(element) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE get_tagName(BSTR* out) override;

private:
    Element& element_;
};

// The view of an element that holds a value: an input's, a text area's or a list's. Each
// reads the same texts of its element and takes the values that the plugin writes.
template <class Unused>
class ValueView : public PageObject<Unused> {
public:
    ValueView(Objects& page, std::string name, LONG& refs, Element& element, const char* iface)
        : PageObject<Unused>(page, std::move(name), refs), element_(element), iface_(iface) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE get_name(BSTR* out) override;
    HRESULT STDMETHODCALLTYPE get_value(BSTR* out) override;
    HRESULT STDMETHODCALLTYPE get_type(BSTR* out) override;
    HRESULT STDMETHODCALLTYPE put_value(BSTR value) override;

protected:
    HRESULT GetText(const char* call, const PageText& text, BSTR* out);
    Element& element_;
    const char* iface_;
};

class InputView : public ValueView<IHTMLInputElementUnused> {
public:
    InputView(Objects& page, std::string name, LONG& refs, Element& element)
        : ValueView(page, std::move(name), refs, element, "IHTMLInputElement") {}
    HRESULT STDMETHODCALLTYPE get_checked(VARIANT_BOOL* out) override;
};

class TextAreaView : public ValueView<IHTMLTextAreaElementUnused> {
public:
    TextAreaView(Objects& page, std::string name, LONG& refs, Element& element)
        : ValueView(page, std::move(name), refs, element, "IHTMLTextAreaElement") {}
};

class SelectView : public ValueView<IHTMLSelectElementUnused> {
public:
    SelectView(Objects& page, std::string name, LONG& refs, Element& element)
        : ValueView(page, std::move(name), refs, element, "IHTMLSelectElement") {}
};

// One element of the all-collection: one COM identity with the element view and the view of
// its kind.
class Element {
public:
    using Kind = ElementModel::Kind;

    Element(Objects& page, int32_t ordinal, ElementModel& model)
        : ordinal(ordinal),
          model(model),
          element(page, Name(ordinal), refs, *this),
          input(page, Name(ordinal), refs, *this),
          textArea(page, Name(ordinal), refs, *this),
          select(page, Name(ordinal), refs, *this),
          page_(page) {}

    HRESULT QueryInterface(REFIID iid, void** out) {
        if (!out) return E_POINTER;
        *out = nullptr;
        const bool own = model.ownView;
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IDispatch))) {
            *out = static_cast<IHTMLElement*>(&element);
        } else if (IsEqualIID(iid, __uuidof(IHTMLElement)) && model.elementView) {
            *out = static_cast<IHTMLElement*>(&element);
        } else if (IsEqualIID(iid, __uuidof(IHTMLInputElement)) && own &&
                   model.kind == Kind::Input) {
            *out = static_cast<IHTMLInputElement*>(&input);
        } else if (IsEqualIID(iid, __uuidof(IHTMLTextAreaElement)) && own &&
                   model.kind == Kind::TextArea) {
            *out = static_cast<IHTMLTextAreaElement*>(&textArea);
        } else if (IsEqualIID(iid, __uuidof(IHTMLSelectElement)) && own &&
                   model.kind == Kind::Select) {
            *out = static_cast<IHTMLSelectElement*>(&select);
        } else {
            return E_NOINTERFACE;
        }
        element.AddRef();
        return S_OK;
    }

    // The value and checked flag as the plugin sees them: the bound controls' when there are
    // any. A list's value is that of its first chosen option, "" when none is chosen.
    PageText Value() const {
        if (model.kind == Kind::Select) {
            const std::vector<ElementModel*> options = Options();
            for (size_t i = 0; i < options.size(); ++i) {
                if (Chosen(options, i)) return options[i]->value;
            }
            return std::wstring();
        }
        if (!live.valueWindow) return model.value;
        std::wstring text(static_cast<size_t>(GetWindowTextLengthW(live.valueWindow)) + 1, L'\0');
        text.resize(static_cast<size_t>(
            GetWindowTextW(live.valueWindow, text.data(), static_cast<int>(text.size()))));
        return text;
    }
    bool Checked() const {
        if (!live.checkWindow) return model.checked;
        return SendMessageW(live.checkWindow, BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    // A list chooses its first option of that value, and no other, as a browser's does.
    void SetValue(std::wstring text) {
        if (model.kind == Kind::Select) {
            const std::vector<ElementModel*> options = Options();
            bool found = false;
            for (size_t i = 0; i < options.size(); ++i) {
                const bool chosen = !found && options[i]->value == text;
                found = found || chosen;
                options[i]->selected = chosen;
                Choose(i, chosen);
            }
            return;
        }
        model.value = std::move(text);
        if (live.valueWindow) SetWindowTextW(live.valueWindow, model.value->c_str());
    }
    // Takes the bound controls' state into the model, as saving and unbinding need it.
    void KeepLive() {
        if (model.kind == Kind::Select) {
            const std::vector<ElementModel*> options = Options();
            for (size_t i = 0; i < options.size(); ++i) options[i]->selected = Chosen(options, i);
            return;
        }
        model.value = Value();
        model.checked = Checked();
    }

    int32_t ordinal;
    ElementModel& model;
    LiveInput live;
    LONG refs = 0;
    ElementView element;
    InputView input;
    TextAreaView textArea;
    SelectView select;

private:
    static std::string Name(int32_t ordinal) { return "element" + std::to_string(ordinal); }
    // A list's options, in the order of its control's items.
    std::vector<ElementModel*> Options() const;
    // Whether option `i` of a list's `options` is chosen: in its control when it has one.
    bool Chosen(const std::vector<ElementModel*>& options, size_t i) const {
        if (!live.listWindow) return options[i]->selected;
        if (model.multiple) return SendMessageW(live.listWindow, LB_GETSEL, i, 0) > 0;
        return SendMessageW(live.listWindow, CB_GETCURSEL, 0, 0) == static_cast<LRESULT>(i);
    }
    void Choose(size_t i, bool chosen) {
        if (!live.listWindow) return;
        if (model.multiple) {
            SendMessageW(live.listWindow, LB_SETSEL, chosen, static_cast<LPARAM>(i));
        } else if (chosen) {
            SendMessageW(live.listWindow, CB_SETCURSEL, i, 0);
        } else if (SendMessageW(live.listWindow, CB_GETCURSEL, 0, 0) == static_cast<LRESULT>(i)) {
            SendMessageW(live.listWindow, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
        }
    }

    Objects& page_;
};

struct Objects {
    Objects(PageModel m, Emit e)
        : model(std::move(m)),
          emit(std::move(e)),
          browser(*this, "browser", browserRefs),
          document(*this, "document", documentRefs),
          other(*this, "document", otherRefs),
          collection(*this, "collection", collectionRefs) {
        for (size_t i = 0; i < model.elements.size(); ++i) {
            if (model.elements[i]) {
                elements.push_back(
                    std::make_unique<Element>(*this, static_cast<int32_t>(i), *model.elements[i]));
            } else {
                elements.push_back(nullptr);
            }
        }
    }

    bool Held() const {
        if (browserRefs || documentRefs || otherRefs || collectionRefs) return true;
        for (const auto& e : elements) {
            if (e && e->refs) return true;
        }
        return false;
    }

    // Whether a line would be kept: one that is not is not built.
    bool Reporting() const { return static_cast<bool>(emit); }
    void Report(const nlohmann::ordered_json& line) {
        if (emit) emit(line);
    }

    void KeepLive() {
        for (const auto& e : elements) {
            if (e) e->KeepLive();
        }
    }

    PageModel model;
    Emit emit;
    LONG browserRefs = 0, documentRefs = 0, otherRefs = 0, collectionRefs = 0;
    Browser browser;
    Document document;
    OtherDocument other;
    Collection collection;
    std::vector<std::unique_ptr<Element>> elements;
};

std::vector<ElementModel*> Element::Options() const {
    std::vector<ElementModel*> options;
    for (size_t i = 1; i <= model.parts; ++i) {
        std::optional<ElementModel>& part = page_.model.elements[static_cast<size_t>(ordinal) + i];
        if (part->kind == Kind::Option) options.push_back(&*part);
    }
    return options;
}

template <class Unused>
HRESULT PageObject<Unused>::Unexpected(const char* iface, const char* method) {
    return Guard(iface, method, [&] {
        const std::string qualified = std::string(iface) + "::" + method;
        Log("unexpected(", qualified, ")");
        nlohmann::ordered_json line;
        line["call"] = "unexpected";
        line["method"] = qualified;
        page_.Report(line);
        return E_NOTIMPL;
    });
}

template <class Unused>
void PageObject<Unused>::ReportThrown(const char* iface, const char* method,
                                      const char* what) noexcept {
    try {
        nlohmann::ordered_json line;
        line["call"] = "unexpected";
        line["method"] = std::string(iface) + "::" + method;
        line["thrown"] = what;
        page_.Report(line);
    } catch (...) {
        // Out of memory even for the line: the result alone tells the plugin.
    }
}

HRESULT Browser::QueryInterface(REFIID iid, void** out) {
    return Guard("IWebBrowser2", "QueryInterface", [&]() -> HRESULT {
        LogQuery(iid);
        if (!out) return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IDispatch)) ||
            IsEqualIID(iid, __uuidof(IWebBrowser)) || IsEqualIID(iid, __uuidof(IWebBrowserApp)) ||
            IsEqualIID(iid, __uuidof(IWebBrowser2))) {
            return HandOver(static_cast<IWebBrowser2*>(this),
                            reinterpret_cast<IWebBrowser2**>(out));
        }
        return E_NOINTERFACE;
    });
}

HRESULT Browser::get_Document(IDispatch** out) {
    return Guard("IWebBrowser2", "get_Document", [&]() -> HRESULT {
        Log("get_Document");
        if (!out) return E_POINTER;
        const std::string& kind = page_.model.document;
        if (kind == "html") return HandOver(static_cast<IHTMLDocument2*>(&page_.document), out);
        if (kind == "other") return HandOver(static_cast<IDispatch*>(&page_.other), out);
        if (kind == "none") {
            *out = nullptr;
            return S_OK;
        }
        if (kind == "fail-with-pointer") {
            HandOver(static_cast<IHTMLDocument2*>(&page_.document), out);
            return E_FAIL;
        }
        return E_FAIL;  // "fail": hands over nothing, not even a null
    });
}

HRESULT Document::QueryInterface(REFIID iid, void** out) {
    return Guard("IHTMLDocument2", "QueryInterface", [&]() -> HRESULT {
        LogQuery(iid);
        if (!out) return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IDispatch)) ||
            IsEqualIID(iid, __uuidof(IHTMLDocument)) || IsEqualIID(iid, __uuidof(IHTMLDocument2))) {
            return HandOver(static_cast<IHTMLDocument2*>(this),
                            reinterpret_cast<IHTMLDocument2**>(out));
        }
        return E_NOINTERFACE;
    });
}

HRESULT Document::get_URL(BSTR* out) {
    return Guard("IHTMLDocument2", "get_URL", [&]() -> HRESULT {
        Log("get_URL");
        if (!out) return E_POINTER;
        if (page_.model.Fails("url")) return E_FAIL;
        if (page_.model.Fails("url+text")) {
            const HRESULT handed = HandOutText(page_.model.url, out);
            return FAILED(handed) ? handed : E_FAIL;
        }
        return HandOutText(page_.model.url, out);
    });
}

HRESULT Document::get_title(BSTR* out) {
    return Guard("IHTMLDocument2", "get_title", [&]() -> HRESULT {
        Log("get_title");
        if (!out) return E_POINTER;
        if (page_.model.Fails("title")) return E_FAIL;
        if (page_.model.Fails("title+text")) {
            const HRESULT handed = HandOutText(page_.model.title, out);
            return FAILED(handed) ? handed : E_FAIL;
        }
        return HandOutText(page_.model.title, out);
    });
}

HRESULT Document::get_all(IHTMLElementCollection** out) {
    return Guard("IHTMLDocument2", "get_all", [&]() -> HRESULT {
        Log("get_all");
        if (!out) return E_POINTER;
        if (!page_.model.collection) {
            *out = nullptr;
            return S_OK;
        }
        return HandOver(static_cast<IHTMLElementCollection*>(&page_.collection), out);
    });
}

HRESULT OtherDocument::QueryInterface(REFIID iid, void** out) {
    return Guard("IDispatch", "QueryInterface", [&]() -> HRESULT {
        LogQuery(iid);
        if (!out) return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IDispatch))) {
            return HandOver(static_cast<IDispatch*>(this), reinterpret_cast<IDispatch**>(out));
        }
        return E_NOINTERFACE;
    });
}

HRESULT Collection::QueryInterface(REFIID iid, void** out) {
    return Guard("IHTMLElementCollection", "QueryInterface", [&]() -> HRESULT {
        LogQuery(iid);
        if (!out) return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IDispatch)) ||
            IsEqualIID(iid, __uuidof(IHTMLElementCollection))) {
            return HandOver(static_cast<IHTMLElementCollection*>(this),
                            reinterpret_cast<IHTMLElementCollection**>(out));
        }
        return E_NOINTERFACE;
    });
}

HRESULT Collection::get_length(LONG* out) {
    return Guard("IHTMLElementCollection", "get_length", [&]() -> HRESULT {
        Log("get_length");
        if (!out) return E_POINTER;
        if (page_.model.lengthFails) return E_FAIL;
        *out = page_.model.Length();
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
        if (ordinal < 0 || static_cast<size_t>(ordinal) >= page_.elements.size() ||
            !page_.elements[static_cast<size_t>(ordinal)]) {
            return S_OK;
        }
        Element& e = *page_.elements[static_cast<size_t>(ordinal)];
        return HandOver(static_cast<IHTMLElement*>(&e.element), out);
    });
}

HRESULT ElementView::QueryInterface(REFIID iid, void** out) {
    return Guard("IHTMLElement", "QueryInterface", [&]() -> HRESULT {
        LogQuery(iid);
        return element_.QueryInterface(iid, out);
    });
}

HRESULT ElementView::get_tagName(BSTR* out) {
    return Guard("IHTMLElement", "get_tagName", [&]() -> HRESULT {
        Log("get_tagName");
        if (!out) return E_POINTER;
        if (element_.model.Fails("tagName")) return E_FAIL;
        return HandOutText(element_.model.tag, out);
    });
}

template <class Unused>
HRESULT ValueView<Unused>::QueryInterface(REFIID iid, void** out) {
    return this->Guard(iface_, "QueryInterface", [&]() -> HRESULT {
        this->LogQuery(iid);
        return element_.QueryInterface(iid, out);
    });
}

template <class Unused>
HRESULT ValueView<Unused>::GetText(const char* call, const PageText& text, BSTR* out) {
    this->Log("get_", call);
    if (!out) return E_POINTER;
    if (element_.model.Fails(call)) return E_FAIL;
    if (element_.model.Fails((std::string(call) + "+text").c_str())) {
        const HRESULT handed = HandOutText(text, out);
        return FAILED(handed) ? handed : E_FAIL;
    }
    return HandOutText(text, out);
}

template <class Unused>
HRESULT ValueView<Unused>::get_name(BSTR* out) {
    return this->Guard(iface_, "get_name",
                       [&] { return GetText("name", element_.model.name, out); });
}
template <class Unused>
HRESULT ValueView<Unused>::get_value(BSTR* out) {
    // Without a control the model's text is handed out as it is, never copied first.
    return this->Guard(iface_, "get_value", [&] {
        return element_.live.valueWindow || element_.model.kind == Element::Kind::Select
                   ? GetText("value", element_.Value(), out)
                   : GetText("value", element_.model.value, out);
    });
}
template <class Unused>
HRESULT ValueView<Unused>::get_type(BSTR* out) {
    return this->Guard(iface_, "get_type",
                       [&] { return GetText("type", element_.model.type, out); });
}

HRESULT InputView::get_checked(VARIANT_BOOL* out) {
    return Guard("IHTMLInputElement", "get_checked", [&]() -> HRESULT {
        Log("get_checked");
        if (!out) return E_POINTER;
        if (element_.model.Fails("checked")) return E_FAIL;
        *out = element_.Checked() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

template <class Unused>
HRESULT ValueView<Unused>::put_value(BSTR value) {
    return this->Guard(iface_, "put_value", [&]() -> HRESULT {
        this->Log("put_value");
        const std::wstring_view text =
            value ? std::wstring_view(value, SysStringLen(value)) : std::wstring_view();
        if (this->page_.Reporting()) {
            // A long text shows its length and its start: the line of a value of a hundred
            // million characters would cost the host more than the plugin's whole restore.
            const std::wstring_view shown = text.substr(0, kShownUnits);
            nlohmann::ordered_json line;
            line["call"] = "put_value";
            line["ordinal"] = element_.ordinal;
            line["text"] = Utf16ToUtf8(shown);
            line["hex"] = Hex(shown.data(), shown.size());
            if (shown.size() < text.size()) line["length"] = text.size();
            this->page_.Report(line);
        }
        if (element_.model.Fails("put_value")) return E_FAIL;
        element_.SetValue(std::wstring(text));
        return S_OK;
    });
}

class LivePage : public Page {
public:
    LivePage(PageModel model, Emit emit)
        : objects_(std::make_unique<Objects>(std::move(model), std::move(emit))) {}

    ~LivePage() override {
        // A plugin that still holds one of these objects may call it later; keep them alive
        // (and quiet) rather than leave it a dangling pointer. A leak gets here, which the
        // counts already show, and a page replaced while a command of the plugin holds it (a
        // `page` step inside a message), whose references are then given back as counted.
        if (objects_->Held()) {
            objects_->emit = nullptr;
            static std::vector<std::unique_ptr<Objects>> kept;
            kept.push_back(std::move(objects_));
        }
    }

    int Query9(int32_t* viewId) override {
        if (g_keepCalls) NoteCall("host.Query9");
        if (objects_->model.query9 != 0) return objects_->model.query9;
        if (viewId) *viewId = kViewId;
        return 0;
    }

    int Query18(int32_t viewId, void** browser) override {
        if (g_keepCalls) NoteCall("host.Query18(" + std::to_string(viewId) + ")");
        if (objects_->model.query18 != 0) return objects_->model.query18;
        if (browser) {
            // The host keeps the browser alive: no reference goes to the plugin with it.
            *browser =
                objects_->model.browser ? static_cast<IWebBrowser2*>(&objects_->browser) : nullptr;
        }
        return 0;
    }

    void Save(const std::string& path) const override {
        objects_->KeepLive();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << DescribeModel(objects_->model).dump(1) << '\n';
        out.close();
        if (!out) throw std::runtime_error(path + ": cannot write the page");
    }

    const PageModel& Model() const {
        objects_->KeepLive();
        return objects_->model;
    }

    bool Bind(int32_t ordinal, const LiveInput& input) {
        if (ordinal < 0 || static_cast<size_t>(ordinal) >= objects_->elements.size()) return false;
        Element* e = objects_->elements[static_cast<size_t>(ordinal)].get();
        if (!e) return false;
        e->KeepLive();
        e->live = input;
        return true;
    }

private:
    static constexpr int32_t kViewId = 1;
    std::unique_ptr<Objects> objects_;
};

}  // namespace

std::vector<std::string>& PageCalls() {
    static std::vector<std::string> calls;
    return calls;
}

void KeepPageCalls(bool keep) {
    g_keepCalls = keep;
    if (!keep) std::vector<std::string>().swap(PageCalls());
}

void NoteCall(std::string call) {
    if (g_keepCalls) PageCalls().push_back(std::move(call));
}

bool BindLiveInput(Page& page, int32_t ordinal, const LiveInput& input) {
    return dynamic_cast<LivePage&>(page).Bind(ordinal, input);
}

std::unique_ptr<Page> PageFromJson(const nlohmann::json& description, Emit emit) {
    return std::make_unique<LivePage>(ParsePage(description), std::move(emit));
}

nlohmann::ordered_json DescribePage(const Page& page) {
    return DescribeModel(dynamic_cast<const LivePage&>(page).Model());
}

std::unique_ptr<Page> LoadPage(const std::string& path, Emit emit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot open the page");
    std::stringstream bytes;
    bytes << in.rdbuf();
    try {
        return PageFromJson(nlohmann::json::parse(bytes.str()), std::move(emit));
    } catch (const std::exception& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

std::unique_ptr<Page> EmptyPage(Emit emit) {
    return std::make_unique<LivePage>(PageModel(), std::move(emit));
}

}  // namespace spxhost
