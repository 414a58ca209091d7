// The COM objects that play the browser and the HTML engine for one document: the browser, the
// document, its all-collection and its elements with a view of each kind, and its frames
// collection with each frame's window and document. Internal to the page library.
#pragma once

#include <exdisp.h>
#include <mshtml.h>
#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrowserPage.h"
#include "LiveInput.h"
#include "PageModel.h"
#include "PageObject.h"
#include "UnusedMethods.h"

namespace spxhost::com {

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

// A document of another kind than HTML: it answers IDispatch only.
class OtherDocument : public PageObject<IDispatchUnused> {
public:
    using PageObject::PageObject;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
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

// The all-collection: each element by its ordinal.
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
// Made once, with the views (ElementViews.cpp).
extern template class ValueView<IHTMLInputElementUnused>;
extern template class ValueView<IHTMLTextAreaElementUnused>;
extern template class ValueView<IHTMLSelectElementUnused>;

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

    Element(Objects& objects, int32_t ordinal, ElementModel& model);

    HRESULT QueryInterface(REFIID iid, void** out);

    // The value and checked flag as the plugin sees them: the bound controls' when there are
    // any. A list's value is that of its first chosen option, "" when none is chosen.
    PageText Value() const;
    bool Checked() const;
    // A list chooses its first option of that value, and no other, as a browser's does.
    void SetValue(std::wstring_view text);
    // Takes the bound controls' state into the model, as saving and unbinding need it.
    void KeepLive();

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
    bool Chosen(const std::vector<ElementModel*>& options, size_t i) const;
    void Choose(size_t i, bool chosen);
};

// The objects of one document: the top document's, with the browser, or a frame's, which
// reports through the top one's and names its path in every line.
struct Objects {
    // The top document's, owning the page's model.
    Objects(PageModel m, Emit e);
    // A frame's, over the model of its document within the page's.
    Objects(PageModel& m, Objects& top, std::string framePath);

    // Whether the plugin holds a reference on any of them, or on any of its frames' objects.
    bool Held() const;

    // Whether a line would be kept: one that is not is not built.
    bool Reporting() const { return static_cast<bool>(root->emit); }
    void Report(const nlohmann::ordered_json& line);

    // Takes every bound control's state into the model, its frames' too.
    void KeepLive();

    // One frame of this document: its window, and its document's objects when it has one.
    struct Frame {
        Frame(Objects& parent, FrameModel& model, size_t index, std::string path);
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
    Objects(std::unique_ptr<PageModel> own, PageModel* m, Objects* top, std::string framePath);
};

}  // namespace spxhost::com
