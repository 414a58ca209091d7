// The page description as plain data: what the COM objects serve and change. Internal to the
// page library.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace spxhost {

// A text that a getter hands over: nullopt is a null BSTR.
using PageText = std::optional<std::wstring>;
// Names of calls, looked up by any text without a string made for it: every getter of the
// page asks whether it is to fail.
using Calls = std::set<std::string, std::less<>>;

struct ElementModel {
    // What the tag makes of the element besides an IHTMLElement: the view of its kind that it
    // also answers. An INPUT, and any element of another tag, answers the input view (the plugin
    // asks for it by tag); a TEXTAREA the text-area view, a SELECT the list view; an OPTION of a
    // list answers none.
    enum class Kind : uint8_t { Input, TextArea, Select, Option };

    // The flags first, which every call of the plugin's walk reads, then the value: what one
    // element's calls read of a page of 100,000 is best in as few cache lines as can be.
    Kind kind = Kind::Input;
    bool elementView = true;
    // Whether it answers the view of its kind (IHTMLInputElement, IHTMLTextAreaElement,
    // IHTMLSelectElement).
    bool ownView = true;
    bool checked = false;
    // A list: whether it takes several choices, and how many elements after it in the
    // all-collection are its own (its options, and any other element inside it).
    bool multiple = false;
    // An option: whether it is chosen.
    bool selected = false;
    size_t parts = 0;
    // Calls that fail with E_FAIL: tagName, name, value, type, checked, put_value.
    Calls fail;
    // An option's value; a list's is that of its first chosen option, not kept here.
    PageText value{std::wstring()};
    PageText tag{std::wstring()};
    PageText name{std::wstring()};
    // A text area's is "textarea", a list's "select-one" or "select-multiple".
    PageText type{std::wstring()};
    // An option's text.
    PageText text{std::wstring()};

    bool Fails(const char* call) const { return !fail.empty() && fail.count(call) != 0; }
};

struct PageModel;

// A frame or inline frame of a document: its own page, or none to be had.
struct FrameModel {
    // Of another site: its window's get_document fails with E_ACCESSDENIED.
    bool denied = false;
    // Still loading, say: get_document hands over no document (null), successfully.
    bool noDocument = false;
    // The frame's document, when it has one that can be had.
    std::unique_ptr<PageModel> page;
};

struct PageModel {
    PageText url{std::wstring()};
    PageText title{std::wstring()};
    Calls fail;  // url, title
    // html, none, other, fail, fail-with-pointer
    std::string document = "html";
    bool collection = true;
    // What get_length reports; nullopt: the elements' count.
    std::optional<int32_t> length;
    bool lengthFails = false;
    bool browser = true;
    int query9 = 0;
    int query18 = 0;
    // The all-collection, by ordinal; nullopt where item hands over nothing. A list's options
    // follow it, as a browser's collection lists them.
    std::vector<std::optional<ElementModel>> elements;
    // The frames collection, in order; each frame's document has its own URL, title, elements
    // and frames.
    std::vector<FrameModel> frames;

    bool Fails(const char* call) const { return !fail.empty() && fail.count(call) != 0; }
    int32_t Length() const { return length ? *length : static_cast<int32_t>(elements.size()); }
};

// Throws std::runtime_error naming the problem: a key of the wrong type, an unknown key or
// value, text that is not UTF-8.
PageModel ParsePage(const nlohmann::json& description);
nlohmann::ordered_json DescribeModel(const PageModel& model);

}  // namespace spxhost
