// An element of the all-collection: which views it answers, and its value, checked flag and
// chosen options, read from and written to the controls bound to it (LiveInput) when it has
// any, else its model.

#include "ComObjects.h"

namespace spxhost::com {

// The views are built on this Element's own address and reach it through that reference, so an
// Element must stay where it was constructed.
Element::Element(Objects& objects, int32_t ordinal, ElementModel& model)
    : Identity(objects, "element", ordinal),
      model(model),
      element(*this),
      input(*this),
      textArea(*this),
      select(*this) {}

HRESULT Element::QueryInterface(REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const bool own = model.ownView;
    // Answered with the element view whichever view was asked, and even when elementView is false:
    // COM requires one IUnknown pointer per object, by which callers compare identity.
    if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IDispatch))) {
        *out = static_cast<IHTMLElement*>(&element);
    } else if (IsEqualIID(iid, __uuidof(IHTMLElement)) && model.elementView) {
        *out = static_cast<IHTMLElement*>(&element);
    } else if (IsEqualIID(iid, __uuidof(IHTMLInputElement)) && own && model.kind == Kind::Input) {
        *out = static_cast<IHTMLInputElement*>(&input);
    } else if (IsEqualIID(iid, __uuidof(IHTMLTextAreaElement)) && own &&
               model.kind == Kind::TextArea) {
        *out = static_cast<IHTMLTextAreaElement*>(&textArea);
    } else if (IsEqualIID(iid, __uuidof(IHTMLSelectElement)) && own && model.kind == Kind::Select) {
        *out = static_cast<IHTMLSelectElement*>(&select);
    } else {
        // Also the answer for a view of another kind, such as the select view of an input; *out is
        // already null by then.
        return E_NOINTERFACE;
    }
    // One AddRef through the element view serves whichever view *out now points to.
    element.AddRef();
    return S_OK;
}

PageText Element::Value() const {
    if (model.kind == Kind::Select) {
        const std::vector<ElementModel*> options = Options();
        for (size_t i = 0; i < options.size(); ++i) {
            // The first chosen option decides, also in a list of several choices. Its value may be
            // null, which differs from the empty text returned when nothing is chosen.
            if (Chosen(options, i)) return options[i]->value;
        }
        return std::wstring();
    }
    if (!live.valueWindow) return model.value;
    // The length leaves out the terminating zero that GetWindowTextW writes: "hello" needs a
    // buffer of 6, and the copied count of 5 then trims it.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(live.valueWindow)) + 1, L'\0');
    text.resize(static_cast<size_t>(
        GetWindowTextW(live.valueWindow, text.data(), static_cast<int>(text.size()))));
    return text;
}

bool Element::Checked() const {
    if (!live.checkWindow) return model.checked;
    // A check box in the indeterminate state counts as not checked.
    return SendMessageW(live.checkWindow, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Element::SetValue(std::wstring_view text) {
    if (model.kind == Kind::Select) {
        const std::vector<ElementModel*> options = Options();
        bool found = false;
        for (size_t i = 0; i < options.size(); ++i) {
            // Only the first match is chosen: writing "b" to the values a, b, b chooses index 1
            // and clears the rest. Without a match nothing stays chosen. A null value matches no
            // text, not even an empty one.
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

void Element::KeepLive() {
    if (model.kind == Kind::Select) {
        const std::vector<ElementModel*> options = Options();
        // Without a bound list Chosen returns the model's own flag, so this changes nothing.
        for (size_t i = 0; i < options.size(); ++i) options[i]->selected = Chosen(options, i);
        return;
    }
    model.value = Value();
    model.checked = Checked();
}

std::vector<ElementModel*> Element::Options() const {
    std::vector<ElementModel*> options;
    for (size_t i = 1; i <= model.parts; ++i) {
        // The list's parts follow it directly: a list at ordinal 4 with 3 parts reads 5, 6 and 7.
        // Parts of another tag are skipped, so an index into the result is an option's place, not
        // an ordinal.
        std::optional<ElementModel>& part =
            objects.model.elements[static_cast<size_t>(ordinal) + i];
        if (part->kind == Kind::Option) options.push_back(&*part);
    }
    return options;
}

bool Element::Chosen(const std::vector<ElementModel*>& options, size_t i) const {
    if (!live.listWindow) return options[i]->selected;
    // LB_GETSEL gives a positive number for a selected item, 0 for an unselected one and LB_ERR,
    // which is negative, on failure.
    if (model.multiple) return SendMessageW(live.listWindow, LB_GETSEL, i, 0) > 0;
    return SendMessageW(live.listWindow, CB_GETCURSEL, 0, 0) == static_cast<LRESULT>(i);
}

void Element::Choose(size_t i, bool chosen) {
    if (!live.listWindow) return;
    if (model.multiple) {
        SendMessageW(live.listWindow, LB_SETSEL, chosen, static_cast<LPARAM>(i));
    } else if (chosen) {
        SendMessageW(live.listWindow, CB_SETCURSEL, i, 0);
    } else if (SendMessageW(live.listWindow, CB_GETCURSEL, 0, 0) == static_cast<LRESULT>(i)) {
        // Clears the combo box only while item `i` is still current. Going from 2 to 0, SetValue
        // has already set 0 when it reaches 2, and that choice must stay.
        SendMessageW(live.listWindow, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    }
}

}  // namespace spxhost::com
