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

#include "BrowserPage.h"
#include "Counting.h"
#include "LiveInput.h"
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

// What runs inside each put_value (OnPutValue).
std::function<void()> g_onPutValue;

// The units of a put_value text that its transcript line shows.
constexpr size_t kShownUnits = 1024;

// A getter's text as a new BSTR through `out` (no text: a null BSTR). A text that cannot be
// allocated is E_OUTOFMEMORY, as the engine's getters answer.
HRESULT HandOutText(const PageText& text, BSTR* out) {
    *out = text ? counting::HandOut(text->data(), static_cast<UINT>(text->size())) : nullptr;
    return text && !*out ? E_OUTOFMEMORY : S_OK;
}

// Who an object of the page is: its page, its name in the call list ("browser", or "element"
// and its ordinal), and the reference count of its COM identity, which every view of an element
// shares. An element is one, so that its views need nothing of their own but it.
struct Identity {
    Identity(Objects& page, const char* name, int32_t ordinal = -1)
        : page(page), name(name), ordinal(ordinal) {}
    Identity(const Identity&) = delete;
    Identity& operator=(const Identity&) = delete;

    Objects& page;
    const char* name;
    int32_t ordinal;
    LONG refs = 0;
};

// What every object of the page shares: its identity, and the report of a call that the plugin
// was never meant to make.
template <class Unused>
class PageObject : public Unused {
public:
    explicit PageObject(Identity& identity) : id_(identity) {}
    PageObject(const PageObject&) = delete;
    PageObject& operator=(const PageObject&) = delete;
    virtual ~PageObject() = default;

    ULONG STDMETHODCALLTYPE AddRef() override {
        ++counting::g_refs;
        return static_cast<ULONG>(++id_.refs);
    }
    ULONG STDMETHODCALLTYPE Release() override {
        --counting::g_refs;
        return static_cast<ULONG>(--id_.refs);
    }

protected:
    HRESULT Unexpected(const char* iface, const char* method) override;
    // Runs a method's body. No C++ exception may leave a COM method: the plugin's side of the
    // call knows nothing of them. An allocation that fails (a value of hundreds of megabytes,
    // say) is E_OUTOFMEMORY and anything else E_FAIL, each reported as an unexpected line.
    template <class Body>
    HRESULT Guard(const char* iface, const char* method, Body&& body) noexcept {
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
        std::string call = FramePrefix();
        call += id_.name;
        if (id_.ordinal >= 0) call += std::to_string(id_.ordinal);
        call += '.';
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

    Objects& Page() const { return id_.page; }
    // "frame 0/2: " for a call made in a frame's document, nothing for the top document's.
    std::string FramePrefix() const;

    Identity& id_;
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
    HRESULT STDMETHODCALLTYPE get_frames(IHTMLFramesCollection2** out) override;
};

// A document's frames collection: each frame's window by index.
class FramesCollection : public PageObject<IHTMLFramesCollection2Unused> {
public:
    using PageObject::PageObject;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE get_length(LONG* out) override;
    HRESULT STDMETHODCALLTYPE item(VARIANT* index, VARIANT* out) override;
};

// The window of a frame, which hands out the frame's document: denied for one of another site,
// none for one without a document.
class Window : public PageObject<IHTMLWindow2Unused> {
public:
    using PageObject::PageObject;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE get_document(IHTMLDocument2** out) override;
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
    explicit ElementView(Element& element);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE get_tagName(BSTR* out) override;

private:
    Element& Owner() const;
};

// The interface that each value view is, in the reports of its calls.
template <class Unused>
constexpr const char* kViewName = nullptr;
template <>
constexpr const char* kViewName<IHTMLInputElementUnused> = "IHTMLInputElement";
template <>
constexpr const char* kViewName<IHTMLTextAreaElementUnused> = "IHTMLTextAreaElement";
template <>
constexpr const char* kViewName<IHTMLSelectElementUnused> = "IHTMLSelectElement";

// The view of an element that holds a value: an input's, a text area's or a list's. Each
// reads the same texts of its element and takes the values that the plugin writes.
template <class Unused>
class ValueView : public PageObject<Unused> {
public:
    explicit ValueView(Element& element);
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    HRESULT STDMETHODCALLTYPE get_name(BSTR* out) override;
    HRESULT STDMETHODCALLTYPE get_value(BSTR* out) override;
    HRESULT STDMETHODCALLTYPE get_type(BSTR* out) override;
    HRESULT STDMETHODCALLTYPE put_value(BSTR value) override;

protected:
    static constexpr const char* kIface = kViewName<Unused>;
    HRESULT GetText(const char* call, const PageText& text, BSTR* out);
    Element& Owner() const;
};

class InputView : public ValueView<IHTMLInputElementUnused> {
public:
    using ValueView::ValueView;
    HRESULT STDMETHODCALLTYPE get_checked(VARIANT_BOOL* out) override;
};

using TextAreaView = ValueView<IHTMLTextAreaElementUnused>;
using SelectView = ValueView<IHTMLSelectElementUnused>;

// One element of the all-collection: one COM identity with the element view and the views of
// each kind, of which it answers for the one its element has.
class Element : public Identity {
public:
    using Kind = ElementModel::Kind;

    Element(Objects& page, int32_t ordinal, ElementModel& model)
        : Identity(page, "element", ordinal),
          model(model),
          element(*this),
          input(*this),
          textArea(*this),
          select(*this) {}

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
    void SetValue(std::wstring_view text) {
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
        model.value = std::wstring(text);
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

    ElementModel& model;
    LiveInput live;
    ElementView element;
    InputView input;
    TextAreaView textArea;
    SelectView select;

private:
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
};

ElementView::ElementView(Element& element) : PageObject(element) {}
Element& ElementView::Owner() const { return static_cast<Element&>(id_); }

template <class Unused>
ValueView<Unused>::ValueView(Element& element) : PageObject<Unused>(element) {}
template <class Unused>
Element& ValueView<Unused>::Owner() const {
    return static_cast<Element&>(this->id_);
}

// The objects of one document: the top document's, with the browser, or a frame's, which
// reports through the top one's and names its path in every line.
struct Objects {
    // The top document's, owning the page's model.
    Objects(PageModel m, Emit e)
        : Objects(std::make_unique<PageModel>(std::move(m)), nullptr, nullptr, "") {
        emit = std::move(e);
    }
    // A frame's, over the model of its document within the page's.
    Objects(PageModel& m, Objects& top, std::string framePath)
        : Objects(nullptr, &m, &top, std::move(framePath)) {}

    bool Held() const {
        if (browserId.refs || documentId.refs || otherId.refs || collectionId.refs || framesId.refs)
            return true;
        for (const auto& e : elements) {
            if (e && e->refs) return true;
        }
        for (const auto& f : frames) {
            if (f->windowId.refs || (f->objects && f->objects->Held())) return true;
        }
        return false;
    }

    // Whether a line would be kept: one that is not is not built.
    bool Reporting() const { return static_cast<bool>(root->emit); }
    void Report(const nlohmann::ordered_json& line) {
        if (!root->emit) return;
        if (path.empty()) return root->emit(line);
        nlohmann::ordered_json inFrame = line;
        inFrame["frame"] = path;
        root->emit(inFrame);
    }

    void KeepLive() {
        for (auto& e : elements) {
            if (e) e->KeepLive();
        }
        for (auto& f : frames) {
            if (f->objects) f->objects->KeepLive();
        }
    }

    // One frame of this document: its window, and its document's objects when it has one.
    struct Frame {
        Frame(Objects& parent, FrameModel& model, size_t index, std::string path)
            : model(model),
              windowId(parent, "window", static_cast<int32_t>(index)),
              window(windowId) {
            if (model.page) objects = std::make_unique<Objects>(*model.page, *parent.root, path);
        }
        FrameModel& model;
        Identity windowId;
        Window window;
        std::unique_ptr<Objects> objects;
    };

    std::unique_ptr<PageModel> owned;
    PageModel& model;
    Emit emit;  // the top document's
    Objects* root;
    std::string path;  // of a frame's document: "0/2"
    Identity browserId, documentId, otherId, collectionId, framesId;
    Browser browser;
    Document document;
    OtherDocument other;
    Collection collection;
    FramesCollection framesCollection;
    std::vector<std::optional<Element>> elements;
    std::vector<std::unique_ptr<Frame>> frames;

private:
    Objects(std::unique_ptr<PageModel> own, PageModel* m, Objects* top, std::string framePath)
        : owned(std::move(own)),
          model(owned ? *owned : *m),
          root(top ? top : this),
          path(std::move(framePath)),
          browserId(*this, "browser"),
          documentId(*this, "document"),
          otherId(*this, "document"),
          collectionId(*this, "collection"),
          framesId(*this, "frames"),
          browser(browserId),
          document(documentId),
          other(otherId),
          collection(collectionId),
          framesCollection(framesId),
          elements(model.elements.size()) {
        // In place, one after the other in one block: an element never moves, as the plugin
        // holds pointers to its views.
        for (size_t i = 0; i < model.elements.size(); ++i) {
            if (model.elements[i])
                elements[i].emplace(*this, static_cast<int32_t>(i), *model.elements[i]);
        }
        for (size_t i = 0; i < model.frames.size(); ++i) {
            frames.push_back(std::make_unique<Frame>(
                *this, model.frames[i], i, (path.empty() ? "" : path + "/") + std::to_string(i)));
        }
    }
};

template <class Unused>
std::string PageObject<Unused>::FramePrefix() const {
    return id_.page.path.empty() ? std::string() : "frame " + id_.page.path + ": ";
}

std::vector<ElementModel*> Element::Options() const {
    std::vector<ElementModel*> options;
    for (size_t i = 1; i <= model.parts; ++i) {
        std::optional<ElementModel>& part = page.model.elements[static_cast<size_t>(ordinal) + i];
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
        Page().Report(line);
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
        Page().Report(line);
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
        const std::string& kind = Page().model.document;
        if (kind == "html") return HandOver(static_cast<IHTMLDocument2*>(&Page().document), out);
        if (kind == "other") return HandOver(static_cast<IDispatch*>(&Page().other), out);
        if (kind == "none") {
            *out = nullptr;
            return S_OK;
        }
        if (kind == "fail-with-pointer") {
            HandOver(static_cast<IHTMLDocument2*>(&Page().document), out);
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
        if (Page().model.Fails("url")) return E_FAIL;
        if (Page().model.Fails("url+text")) {
            const HRESULT handed = HandOutText(Page().model.url, out);
            return FAILED(handed) ? handed : E_FAIL;
        }
        return HandOutText(Page().model.url, out);
    });
}

HRESULT Document::get_title(BSTR* out) {
    return Guard("IHTMLDocument2", "get_title", [&]() -> HRESULT {
        Log("get_title");
        if (!out) return E_POINTER;
        if (Page().model.Fails("title")) return E_FAIL;
        if (Page().model.Fails("title+text")) {
            const HRESULT handed = HandOutText(Page().model.title, out);
            return FAILED(handed) ? handed : E_FAIL;
        }
        return HandOutText(Page().model.title, out);
    });
}

HRESULT Document::get_all(IHTMLElementCollection** out) {
    return Guard("IHTMLDocument2", "get_all", [&]() -> HRESULT {
        Log("get_all");
        if (!out) return E_POINTER;
        if (!Page().model.collection) {
            *out = nullptr;
            return S_OK;
        }
        return HandOver(static_cast<IHTMLElementCollection*>(&Page().collection), out);
    });
}

HRESULT Document::get_frames(IHTMLFramesCollection2** out) {
    return Guard("IHTMLDocument2", "get_frames", [&]() -> HRESULT {
        Log("get_frames");
        if (!out) return E_POINTER;
        return HandOver(static_cast<IHTMLFramesCollection2*>(&Page().framesCollection), out);
    });
}

HRESULT FramesCollection::QueryInterface(REFIID iid, void** out) {
    return Guard("IHTMLFramesCollection2", "QueryInterface", [&]() -> HRESULT {
        LogQuery(iid);
        if (!out) return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IDispatch)) ||
            IsEqualIID(iid, __uuidof(IHTMLFramesCollection2))) {
            return HandOver(static_cast<IHTMLFramesCollection2*>(this),
                            reinterpret_cast<IHTMLFramesCollection2**>(out));
        }
        return E_NOINTERFACE;
    });
}

HRESULT FramesCollection::get_length(LONG* out) {
    return Guard("IHTMLFramesCollection2", "get_length", [&]() -> HRESULT {
        Log("get_length");
        if (!out) return E_POINTER;
        *out = static_cast<LONG>(Page().frames.size());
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
        if (at < 0 || static_cast<size_t>(at) >= Page().frames.size()) return E_INVALIDARG;
        Window& window = Page().frames[static_cast<size_t>(at)]->window;
        VariantInit(out);
        V_VT(out) = VT_DISPATCH;
        IDispatch* dispatch = nullptr;
        HandOver(static_cast<IHTMLWindow2*>(&window), &dispatch);
        V_DISPATCH(out) = dispatch;
        return S_OK;
    });
}

HRESULT Window::QueryInterface(REFIID iid, void** out) {
    return Guard("IHTMLWindow2", "QueryInterface", [&]() -> HRESULT {
        LogQuery(iid);
        if (!out) return E_POINTER;
        *out = nullptr;
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IDispatch)) ||
            IsEqualIID(iid, __uuidof(IHTMLFramesCollection2)) ||
            IsEqualIID(iid, __uuidof(IHTMLWindow2))) {
            return HandOver(static_cast<IHTMLWindow2*>(this),
                            reinterpret_cast<IHTMLWindow2**>(out));
        }
        return E_NOINTERFACE;
    });
}

HRESULT Window::get_document(IHTMLDocument2** out) {
    return Guard("IHTMLWindow2", "get_document", [&]() -> HRESULT {
        Log("get_document");
        if (!out) return E_POINTER;
        *out = nullptr;
        // The window's own frame: found by its identity among its document's frames.
        for (const auto& frame : Page().frames) {
            if (&frame->windowId != &id_) continue;
            if (frame->model.denied) return E_ACCESSDENIED;
            if (!frame->objects) return S_OK;
            return HandOver(static_cast<IHTMLDocument2*>(&frame->objects->document), out);
        }
        return E_FAIL;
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
        if (Page().model.lengthFails) return E_FAIL;
        *out = Page().model.Length();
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
        if (ordinal < 0 || static_cast<size_t>(ordinal) >= Page().elements.size() ||
            !Page().elements[static_cast<size_t>(ordinal)]) {
            return S_OK;
        }
        Element& e = *Page().elements[static_cast<size_t>(ordinal)];
        return HandOver(static_cast<IHTMLElement*>(&e.element), out);
    });
}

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
HRESULT ValueView<Unused>::QueryInterface(REFIID iid, void** out) {
    return this->Guard(kIface, "QueryInterface", [&]() -> HRESULT {
        this->LogQuery(iid);
        return Owner().QueryInterface(iid, out);
    });
}

template <class Unused>
HRESULT ValueView<Unused>::GetText(const char* call, const PageText& text, BSTR* out) {
    this->Log("get_", call);
    if (!out) return E_POINTER;
    if (Owner().model.Fails(call)) return E_FAIL;
    if (!Owner().model.fail.empty() && Owner().model.Fails((std::string(call) + "+text").c_str())) {
        const HRESULT handed = HandOutText(text, out);
        return FAILED(handed) ? handed : E_FAIL;
    }
    return HandOutText(text, out);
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

HRESULT InputView::get_checked(VARIANT_BOOL* out) {
    return Guard("IHTMLInputElement", "get_checked", [&]() -> HRESULT {
        Log("get_checked");
        if (!out) return E_POINTER;
        if (Owner().model.Fails("checked")) return E_FAIL;
        *out = Owner().Checked() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    });
}

template <class Unused>
HRESULT ValueView<Unused>::put_value(BSTR value) {
    return this->Guard(kIface, "put_value", [&]() -> HRESULT {
        this->Log("put_value");
        const std::wstring_view text(value, SysStringLen(value));
        if (this->Page().Reporting()) {
            // A long text shows its length and its start: the line of a value of a hundred
            // million characters would cost the host more than the plugin's whole restore.
            const std::wstring_view shown = text.substr(0, kShownUnits);
            nlohmann::ordered_json line;
            line["call"] = "put_value";
            line["ordinal"] = Owner().ordinal;
            line["text"] = Utf16ToUtf8(shown);
            line["hex"] = Hex(shown.data(), shown.size());
            if (shown.size() < text.size()) line["length"] = text.size();
            this->Page().Report(line);
        }
        if (Owner().model.Fails("put_value")) return E_FAIL;
        Owner().SetValue(text);
        // The page's script runs while the plugin waits in its call, as it would in the engine.
        if (g_onPutValue) g_onPutValue();
        return S_OK;
    });
}

class LivePage : public BrowserPage {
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

    bool Bind(const std::string& frame, int32_t ordinal, const LiveInput& input) {
        if (!frame.empty() && frame.back() == '/') return false;
        Objects* objects = objects_.get();
        // Each step of the place is an index into one document's frames.
        for (size_t at = 0; objects && at < frame.size();) {
            size_t end = frame.find('/', at);
            if (end == std::string::npos) end = frame.size();
            const std::string step = frame.substr(at, end - at);
            if (step.empty() || step.find_first_not_of("0123456789") != std::string::npos)
                return false;
            const size_t index = std::stoul(step);
            if (index >= objects->frames.size()) return false;
            objects = objects->frames[index]->objects.get();
            at = end + 1;
        }
        if (!objects) return false;
        if (ordinal < 0 || static_cast<size_t>(ordinal) >= objects->elements.size()) return false;
        std::optional<Element>& e = objects->elements[static_cast<size_t>(ordinal)];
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

void OnPutValue(std::function<void()> script) { g_onPutValue = std::move(script); }

bool BindLiveInput(BrowserPage& page, int32_t ordinal, const LiveInput& input) {
    return BindLiveInput(page, "", ordinal, input);
}

bool BindLiveInput(BrowserPage& page, const std::string& frame, int32_t ordinal,
                   const LiveInput& input) {
    return dynamic_cast<LivePage&>(page).Bind(frame, ordinal, input);
}

std::unique_ptr<BrowserPage> PageFromJson(const nlohmann::json& description, Emit emit) {
    return std::make_unique<LivePage>(ParsePage(description), std::move(emit));
}

nlohmann::ordered_json DescribePage(const BrowserPage& page) {
    return DescribeModel(dynamic_cast<const LivePage&>(page).Model());
}

std::unique_ptr<BrowserPage> LoadPage(const std::string& path, Emit emit) {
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

std::unique_ptr<BrowserPage> EmptyPage(Emit emit) {
    return std::make_unique<LivePage>(PageModel(), std::move(emit));
}

}  // namespace spxhost
