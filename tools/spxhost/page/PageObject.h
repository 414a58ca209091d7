// What every COM object of the page shares: who it is (its identity, which holds its reference
// count), the report of a call that the plugin was never meant to make, the guard that keeps C++
// exceptions inside a COM method, and the listing of its calls. Internal to the page library.
#pragma once

#include <oleauto.h>
#include <windows.h>

#include <initializer_list>
#include <new>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "Counting.h"
#include "PageModel.h"
#include "PageTesting.h"

namespace spxhost::com {

struct Objects;

// Whether the calls are listed (PageCalls): only tests read the list, and they ask for it.
inline bool g_keepCalls = false;

// An interface's name in the call list ("IHTMLElement"), or its IID for one the page does not
// know.
std::string InterfaceName(REFIID iid);
// A VARIANT argument in the call list: "VT_I4 3", or its type alone.
std::string VariantText(const VARIANT& v);

// A getter's text as a new BSTR through `out` (no text: a null BSTR). A text that cannot be
// allocated is E_OUTOFMEMORY, as the engine's getters answer.
inline HRESULT HandOutText(const PageText& text, BSTR* out) {
    *out = text ? counting::HandOut(text->data(), static_cast<UINT>(text->size())) : nullptr;
    return text && !*out ? E_OUTOFMEMORY : S_OK;
}

// A getter's answer with `text`, from a model (the page's or an element's) whose "fail" may name
// the getter as `call`: E_FAIL with nothing handed out, or as "call+text" E_FAIL after the text
// was handed out, as a faulty engine might.
template <class Model>
HRESULT HandOutUnlessFailing(const Model& model, const char* call, const PageText& text,
                             BSTR* out) {
    if (!out) return E_POINTER;
    if (model.Fails(call)) return E_FAIL;
    if (!model.fail.empty() && model.Fails((std::string(call) + "+text").c_str())) {
        const HRESULT handed = HandOutText(text, out);
        return FAILED(handed) ? handed : E_FAIL;
    }
    return HandOutText(text, out);
}

// Who an object of the page is: its document's objects, its name in the call list ("browser",
// or "element" and its ordinal), and the reference count of its COM identity, which every view
// of an element shares. An element is one, so that its views need nothing of their own but it.
struct Identity {
    Identity(Objects& objects, const char* name, int32_t ordinal = -1)
        : objects(objects), name(name), ordinal(ordinal) {}
    Identity(const Identity&) = delete;
    Identity& operator=(const Identity&) = delete;

    // "frame 0/2: " for a call made in a frame's document, nothing for the top document's.
    std::string FramePrefix() const;
    // Writes a transcript line through the page's, naming the frame of a frame's object.
    void Report(const nlohmann::ordered_json& line) const;

    Objects& objects;
    const char* name;
    int32_t ordinal;
    LONG refs = 0;
};

// The base of every object of the page, over the class that reports each method of the
// interface that it does not implement.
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
    HRESULT Unexpected(const char* iface, const char* method) override {
        return Guard(iface, method, [&] {
            const std::string qualified = std::string(iface) + "::" + method;
            Log("unexpected(", qualified, ")");
            nlohmann::ordered_json line;
            line["call"] = "unexpected";
            line["method"] = qualified;
            id_.Report(line);
            return E_NOTIMPL;
        });
    }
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
    void ReportThrown(const char* iface, const char* method, const char* what) noexcept {
        try {
            nlohmann::ordered_json line;
            line["call"] = "unexpected";
            line["method"] = std::string(iface) + "::" + method;
            line["thrown"] = what;
            id_.Report(line);
        } catch (...) {
            // Out of memory even for the line: the result alone tells the plugin.
        }
    }
    // Lists a call as "object.method...": the text is built only while calls are listed, as a
    // page of 100,000 inputs takes half a million of them.
    template <class... Parts>
    void Log(const Parts&... parts) {
        if (!g_keepCalls) return;
        std::string call = id_.FramePrefix();
        call += id_.name;
        if (id_.ordinal >= 0) call += std::to_string(id_.ordinal);
        call += '.';
        ((call += parts), ...);
        NoteCall(std::move(call));
    }
    void LogQuery(REFIID iid) {
        if (g_keepCalls) Log("QueryInterface(", InterfaceName(iid), ")");
    }
    // QueryInterface of an object that is the one interface I, named `iface` in the reports: it
    // answers for IUnknown, IDispatch and each of `also` with itself.
    template <class I>
    HRESULT AnswerAs(const char* iface, REFIID iid, void** out, std::initializer_list<IID> also) {
        return Guard(iface, "QueryInterface", [&]() -> HRESULT {
            LogQuery(iid);
            if (!out) return E_POINTER;
            *out = nullptr;
            bool answers =
                IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IDispatch));
            for (const IID& other : also) answers = answers || IsEqualIID(iid, other);
            if (!answers) return E_NOINTERFACE;
            return HandOver(static_cast<I*>(this), reinterpret_cast<I**>(out));
        });
    }
    // Hands `object` over through `out` with a reference that the plugin now holds.
    template <class I, class T>
    static HRESULT HandOver(I* object, T** out) {
        object->AddRef();
        *out = object;
        return S_OK;
    }

    Objects& DocumentObjects() const { return id_.objects; }

    Identity& id_;
};

}  // namespace spxhost::com
