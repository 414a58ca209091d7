/*
 * Turns a JSON description of a page into a PageModel and back. ParsePage checks keys and types
 * and goes down through elements, list options and nested frames; DescribeModel walks the same
 * structure the other way, so the two must agree on key names and on which defaults may be left
 * out. Both rely on a flat layout: a list's options stand directly after it in the elements
 * vector, and its parts field says how many entries belong to it. A description that does not fit
 * ends in an exception whose message names the place, and no model is returned.
 */
#include "PageModel.h"

#include <cstdint>
#include <stdexcept>

#include "PageTesting.h"
#include "Utf8.h"

namespace spxhost {
namespace {

using nlohmann::json;

// Always throws, so the checks below need no return after it, and the code following a check may
// rely on what was checked.
[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

// A text given as UTF-16 code units, for what UTF-8 cannot say (a lone surrogate) and for long
// texts: {"units":[104,105]} is "hi", {"units":[120],"repeat":3} is "xxx".
template <class Json>
std::wstring TextOfUnits(const Json& text, const std::string& what) {
    const auto units = text.find("units");
    if (units == text.end() || !units->is_array())
        Fail(what + " as an object needs \"units\", a list of UTF-16 code units");
    for (auto it = text.begin(); it != text.end(); ++it) {
        if (it.key() != "units" && it.key() != "repeat")
            Fail(what + ": unknown key \"" + it.key() + "\"");
    }
    std::wstring once;
    for (const auto& unit : *units) {
        // The parser stores a whole number without a sign as unsigned, so -1 and 1.5 are refused
        // here. The upper bound makes the cast to wchar_t below lossless.
        if (!unit.is_number_unsigned() || unit.template get<uint64_t>() > 0xFFFF)
            Fail(what + ": a code unit must be a number from 0 to 65535");
        once += static_cast<wchar_t>(unit.template get<uint64_t>());
    }
    uint64_t repeat = 1;
    if (const auto r = text.find("repeat"); r != text.end()) {
        if (!r->is_number_unsigned()) Fail(what + ": \"repeat\" must be a count");
        repeat = r->template get<uint64_t>();
    }
    // Beyond what a 32-bit host could hold anyway.
    if (!once.empty() && repeat > (uint64_t{1} << 30) / once.size())
        Fail(what + ": a text of more than 2^30 units");
    std::wstring whole;
    // The check above divides the limit instead of multiplying the sizes, so a huge repeat cannot
    // wrap round: for 3 units the most allowed is 357913941. The product here is thus at most
    // 2^30, which a 32-bit size_t holds.
    whole.reserve(once.size() * repeat);
    for (uint64_t i = 0; i < repeat; ++i) whole += once;
    return whole;
}

// A key left out gives an empty text, an explicit null gives no text at all. PageText keeps the
// two apart, and TextJson writes the second back as null.
PageText ReadText(const json& object, const char* key, const std::string& where) {
    auto it = object.find(key);
    if (it == object.end()) return std::wstring();
    if (it->is_null()) return std::nullopt;
    const std::string what = where + ": \"" + key + "\"";
    if (it->is_object()) return TextOfUnits(*it, what);
    if (!it->is_string()) Fail(what + " must be a text, {\"units\":[...]} or null");
    return Utf8ToUtf16(it->get<std::string>());
}

bool ReadBool(const json& object, const char* key, bool fallback, const std::string& where) {
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (!it->is_boolean()) Fail(where + ": \"" + key + "\" must be true or false");
    return it->get<bool>();
}

int ReadInt(const json& object, const char* key, const std::string& where) {
    auto it = object.find(key);
    if (it == object.end()) return 0;
    // Only the JSON integer type passes: 3.0 is refused although its value is whole.
    if (!it->is_number_integer()) Fail(where + ": \"" + key + "\" must be an integer");
    return it->get<int>();
}

Calls ReadFail(const json& object, const std::set<std::string>& allowed, const std::string& where) {
    Calls calls;
    auto it = object.find("fail");
    if (it == object.end()) return calls;
    if (!it->is_array()) Fail(where + ": \"fail\" must be a list of calls");
    // "value+text": the call fails, and hands out its text all the same (a getter may), which the
    // plugin must free and must not use.
    auto known = [&allowed](const std::string& call) {
        // The suffix must end the entry: in "value+text" the plus stands at 5 and 5 + 5 is the
        // size. Anything longer, such as "value+text+text", is looked up whole and refused.
        // put_value and checked give out no text, so they take no suffix.
        const size_t plus = call.find("+text");
        return plus != std::string::npos && plus + 5 == call.size()
                   ? allowed.count(call.substr(0, plus)) != 0 && call != "put_value+text" &&
                         call != "checked+text"
                   : allowed.count(call) != 0;
    };
    for (const json& call : *it) {
        // The type is tested first, as get<std::string>() throws the library's own exception for
        // anything but a string, without naming the place.
        if (!call.is_string() || !known(call.get<std::string>()))
            Fail(where + ": \"fail\" names " + call.dump() + ", which is not a call that can fail");
        calls.insert(call.get<std::string>());
    }
    return calls;
}

// Without this check a misspelt key would go unnoticed and its default would be used. The key sets
// passed in must therefore grow with each key that a parser learns to read.
void RejectUnknownKeys(const json& object, const std::set<std::string>& known,
                       const std::string& where) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (known.count(it.key()) == 0) Fail(where + ": unknown key \"" + it.key() + "\"");
    }
}

// Folds only `text`, so `upper` must be given in capitals. A null text matches nothing.
bool SameIgnoringAsciiCase(const PageText& text, const wchar_t* upper) {
    if (!text) return false;
    size_t i = 0;
    for (; i < text->size() && upper[i]; ++i) {
        wchar_t c = (*text)[i];
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
        if (c != upper[i]) return false;
    }
    // Both must have ended together: "SELEC" stops with a T left in `upper`, "SELECTS" with an S
    // left in the text.
    return i == text->size() && !upper[i];
}

// Every other tag, a null one included, is treated as an input. Option is never returned: only
// ParseOptions sets that kind, so an OPTION described outside a list becomes an Input.
ElementModel::Kind KindOfTag(const PageText& tag) {
    if (SameIgnoringAsciiCase(tag, L"TEXTAREA")) return ElementModel::Kind::TextArea;
    if (SameIgnoringAsciiCase(tag, L"SELECT")) return ElementModel::Kind::Select;
    return ElementModel::Kind::Input;
}

// The elements inside a list, each an element of the all-collection after it: an option
// ({"value":…,"text":…,"selected":…}, its value its text where none is given), or an element of
// another tag ({"tag":"OPTGROUP"}).
void ParseOptions(const json& options, bool multiple, const std::string& where,
                  std::vector<std::optional<ElementModel>>& into) {
    if (!options.is_array()) Fail(where + ": \"options\" must be a list");
    // `into` already holds the list itself and whatever came before it; the positions below are
    // places in `into`, not among the options.
    const size_t first = into.size();
    size_t lastChosen = SIZE_MAX;
    size_t firstOption = SIZE_MAX;
    for (size_t i = 0; i < options.size(); ++i) {
        const json& o = options[i];
        const std::string at = where + " option " + std::to_string(i);
        if (!o.is_object()) Fail(at + " must be an object");
        ElementModel m;
        // A tag left out means OPTION, whereas a null tag is read as null and takes the branch for
        // other elements.
        m.tag = o.contains("tag") ? ReadText(o, "tag", at) : PageText(L"OPTION");
        if (!SameIgnoringAsciiCase(m.tag, L"OPTION")) {
            RejectUnknownKeys(o, {"tag"}, at);
            // The kind stays at ElementModel's default, which must not be Option, or the element
            // would be counted among the list's choices.
            into.emplace_back(std::move(m));
            continue;
        }
        RejectUnknownKeys(o, {"tag", "value", "text", "selected"}, at);
        m.kind = ElementModel::Kind::Option;
        m.text = ReadText(o, "text", at);
        // A null value stays null; only a value left out falls back on the text.
        m.value = o.contains("value") ? ReadText(o, "value", at) : m.text;
        m.selected = ReadBool(o, "selected", false, at);
        if (firstOption == SIZE_MAX) firstOption = into.size();
        if (m.selected) lastChosen = into.size();
        into.emplace_back(std::move(m));
    }
    // A list of one choice shows one option chosen, as a browser's does: of several chosen the
    // last, of none the first.
    if (!multiple && firstOption != SIZE_MAX) {
        // With options at 5, 6 and 7 of which 5 and 7 are marked, 7 is kept and 5 cleared; with
        // none marked, 5 is chosen.
        const size_t chosen = lastChosen == SIZE_MAX ? firstOption : lastChosen;
        // Starts at this list's first part, so earlier lists keep their choice. Each entry from
        // there on was added above and holds an element, so it can be dereferenced unchecked.
        for (size_t i = first; i < into.size(); ++i) {
            if (into[i]->kind == ElementModel::Kind::Option) into[i]->selected = i == chosen;
        }
    }
}

// Appends the element, and a list's options after it, to `into`.
void ParseElement(const json& e, const std::string& where,
                  std::vector<std::optional<ElementModel>>& into) {
    if (!e.is_object()) Fail(where + " must be an object or null");
    ElementModel m;
    m.tag = ReadText(e, "tag", where);
    // The kind comes before the check for unknown keys, as each kind allows its own set: "checked"
    // is refused on a text area, "value" on a list.
    m.kind = KindOfTag(m.tag);
    m.name = ReadText(e, "name", where);
    m.elementView = ReadBool(e, "elementView", true, where);
    switch (m.kind) {
        case ElementModel::Kind::TextArea:
            RejectUnknownKeys(e, {"tag", "name", "value", "fail", "elementView", "textAreaView"},
                              where);
            m.type = L"textarea";
            m.value = ReadText(e, "value", where);
            m.fail = ReadFail(e, {"tagName", "name", "value", "type", "put_value"}, where);
            m.ownView = ReadBool(e, "textAreaView", true, where);
            into.emplace_back(std::move(m));
            return;
        case ElementModel::Kind::Select: {
            RejectUnknownKeys(
                e, {"tag", "name", "multiple", "options", "fail", "elementView", "selectView"},
                where);
            m.multiple = ReadBool(e, "multiple", false, where);
            m.type = m.multiple ? L"select-multiple" : L"select-one";
            m.fail = ReadFail(e, {"tagName", "name", "value", "type", "put_value"}, where);
            m.ownView = ReadBool(e, "selectView", true, where);
            // An index, not a reference: ParseOptions appends to the same vector, which may move
            // its contents. `m` itself is moved from on the next line, so later steps go through
            // into[at].
            const size_t at = into.size();
            into.emplace_back(std::move(m));
            if (auto options = e.find("options"); options != e.end()) {
                ParseOptions(*options, into[at]->multiple, where, into);
            }
            // Counts everything that ParseOptions appended, elements of other tags included: a
            // list at 4 in a vector grown to 8 has 3 parts. Element::Options and DescribeDocument
            // step through the vector by this number.
            into[at]->parts = into.size() - at - 1;
            return;
        }
        default:
            RejectUnknownKeys(
                e, {"tag", "name", "type", "value", "checked", "fail", "elementView", "inputView"},
                where);
            m.type = ReadText(e, "type", where);
            m.value = ReadText(e, "value", where);
            m.checked = ReadBool(e, "checked", false, where);
            m.fail =
                ReadFail(e, {"tagName", "name", "value", "type", "checked", "put_value"}, where);
            m.ownView = ReadBool(e, "inputView", true, where);
            into.emplace_back(std::move(m));
            return;
    }
}

// A text that UTF-8 carries exactly is written as a string, any other as its code units.
json TextJson(const PageText& text) {
    if (!text) return json(nullptr);
    if (auto utf8 = ew::win::FromUtf16(*text, CP_UTF8, ew::win::Fit::Strict)) return json(*utf8);
    json units = json::array();
    // Stored as unsigned, because TextOfUnits refuses a number held as a signed one; a description
    // can then be read back without passing through JSON text.
    for (wchar_t unit : *text) units.push_back(static_cast<unsigned>(unit));
    return json{{"units", units}};
}

// These keys must stay the same as those that ParseElement reads for each kind, or a page that
// hides a view could not be read back.
const char* OwnViewKey(ElementModel::Kind kind) {
    switch (kind) {
        case ElementModel::Kind::TextArea:
            return "textAreaView";
        case ElementModel::Kind::Select:
            return "selectView";
        default:
            return "inputView";
    }
}

}  // namespace

// Takes a text as TextJson wrote it. Null, and any value that is neither string nor object,
// becomes an empty text, so the difference between no text and an empty one ends here.
std::wstring DescribedText(const nlohmann::ordered_json& text) {
    if (text.is_string()) return Utf8ToUtf16(text.get<std::string>());
    if (text.is_object()) return TextOfUnits(text, "text");
    return std::wstring();
}

namespace {

// How deep a description's frames may lie within one another: deeper than any walk goes, and
// shallow enough that reading them never runs out of stack.
constexpr size_t kMostDescribedDepth = 32;

void ParseElements(const json& d, const std::string& where, PageModel& m) {
    if (auto it = d.find("elements"); it != d.end()) {
        if (!it->is_array()) Fail(where + ": \"elements\" must be a list");
        // `i` is the place in the description and serves the messages only. It falls behind the
        // ordinal once a list has options: after a first list with 3 options, the next entry is
        // "element 1" but gets ordinal 4.
        for (size_t i = 0; i < it->size(); ++i) {
            const json& e = (*it)[i];
            const std::string at =
                (where == "page" ? "" : where + " ") + "element " + std::to_string(i);
            if (e.is_null()) {
                // A null entry keeps an empty slot, so that the elements after it hold their
                // ordinals.
                m.elements.emplace_back();
            } else {
                ParseElement(e, at, m.elements);
            }
        }
    }
}

// Declared ahead because ParseFrame and ParseFrames call each other, one level deeper each time.
void ParseFrames(const json& d, const std::string& where, size_t depth, PageModel& m);

// A frame: {"denied": true}, {"document": null}, or its document's description ({"url", "title",
// "elements", "frames", and the document's "fail", "collection" and "length"}).
FrameModel ParseFrame(const json& f, const std::string& where, size_t depth) {
    if (!f.is_object()) Fail(where + " must be an object");
    FrameModel frame;
    // "denied": false counts as if it were left out, which is why the other two forms of a frame
    // allow the key as well.
    if (ReadBool(f, "denied", false, where)) {
        RejectUnknownKeys(f, {"denied"}, where);
        frame.denied = true;
        return frame;
    }
    if (auto it = f.find("document"); it != f.end()) {
        if (!it->is_null()) Fail(where + ": \"document\" of a frame can only be null");
        RejectUnknownKeys(f, {"document", "denied"}, where);
        frame.noDocument = true;
        return frame;
    }
    RejectUnknownKeys(
        f, {"url", "title", "fail", "elements", "frames", "collection", "length", "denied"}, where);
    auto page = std::make_unique<PageModel>();
    page->url = ReadText(f, "url", where);
    page->title = ReadText(f, "title", where);
    page->fail = ReadFail(f, {"url", "title"}, where);
    page->collection = ReadBool(f, "collection", true, where);
    if (auto it = f.find("length"); it != f.end()) {
        // Unlike the top page, a frame does not take "fail" as its length.
        if (!it->is_number_integer()) Fail(where + ": \"length\" must be an integer");
        page->length = it->get<int32_t>();
    }
    ParseElements(f, where, *page);
    ParseFrames(f, where, depth + 1, *page);
    frame.page = std::move(page);
    return frame;
}

void ParseFrames(const json& d, const std::string& where, size_t depth, PageModel& m) {
    auto it = d.find("frames");
    if (it == d.end()) return;
    if (!it->is_array()) Fail(where + ": \"frames\" must be a list");
    // The page's own frames are read at depth 0, so 32 levels fit. A "frames" key at depth 32 is
    // refused even when its list is empty, as the check comes before the loop.
    if (depth >= kMostDescribedDepth)
        Fail(where + ": frames within frames deeper than " + std::to_string(kMostDescribedDepth));
    // Builds the place named in messages: "frame 0" for the page's first frame, "frame 0/2" for
    // the third one inside it.
    const std::string prefix = where == "page" ? "frame " : where + "/";
    for (size_t i = 0; i < it->size(); ++i)
        m.frames.push_back(ParseFrame((*it)[i], prefix + std::to_string(i), depth));
}

void DescribeFrames(const PageModel& m, nlohmann::ordered_json& d);

}  // namespace

PageModel ParsePage(const json& d) {
    const std::string where = "page";
    if (!d.is_object()) Fail("the page description must be a JSON object");
    // Done before any field is read, so an unknown key is reported ahead of a wrong value.
    RejectUnknownKeys(d,
                      {"url", "title", "fail", "elements", "frames", "document", "collection",
                       "length", "browser", "query9", "query18"},
                      where);
    PageModel m;
    m.url = ReadText(d, "url", where);
    m.title = ReadText(d, "title", where);
    m.fail = ReadFail(d, {"url", "title"}, where);
    if (auto it = d.find("document"); it != d.end()) {
        static const std::set<std::string> kinds = {"html", "none", "other", "fail",
                                                    "fail-with-pointer"};
        // Browser::get_Document compares against these same strings. A kind added only here would
        // be accepted and then answered with E_FAIL.
        if (!it->is_string() || kinds.count(it->get<std::string>()) == 0)
            Fail("page: \"document\" must be html, none, other, fail or fail-with-pointer");
        m.document = it->get<std::string>();
    }
    m.collection = ReadBool(d, "collection", true, where);
    if (auto it = d.find("length"); it != d.end()) {
        // lengthFails and length are never both set, and a description without the key sets
        // neither.
        if (it->is_string() && it->get<std::string>() == "fail") {
            m.lengthFails = true;
        } else if (it->is_number_integer()) {
            m.length = it->get<int32_t>();
        } else {
            Fail("page: \"length\" must be an integer or \"fail\"");
        }
    }
    m.browser = ReadBool(d, "browser", true, where);
    m.query9 = ReadInt(d, "query9", where);
    m.query18 = ReadInt(d, "query18", where);
    ParseElements(d, where, m);
    ParseFrames(d, where, 0, m);
    return m;
}

namespace {

// The URL, title and elements of a document, as a page's description or a frame's holds them.
void DescribeDocument(const PageModel& m, nlohmann::ordered_json& d) {
    d["url"] = TextJson(m.url);
    d["title"] = TextJson(m.title);
    if (!m.fail.empty()) d["fail"] = m.fail;
    d["elements"] = nlohmann::ordered_json::array();
    for (size_t i = 0; i < m.elements.size(); ++i) {
        const std::optional<ElementModel>& e = m.elements[i];
        if (!e) {
            d["elements"].push_back(nullptr);
            continue;
        }
        nlohmann::ordered_json o;
        o["tag"] = TextJson(e->tag);
        o["name"] = TextJson(e->name);
        switch (e->kind) {
            case ElementModel::Kind::TextArea:
                o["value"] = TextJson(e->value);
                break;
            case ElementModel::Kind::Select:
                o["multiple"] = e->multiple;
                o["options"] = nlohmann::ordered_json::array();
                // Its parts are described inside it, not again as elements of their own.
                for (size_t end = i + e->parts; i < end;) {
                    // `i` is moved on before the read: a list at 4 with 3 parts has its end at 7,
                    // reads 5, 6 and 7 and leaves `i` at 7, so the outer loop goes on with 8.
                    const ElementModel& part = *m.elements[++i];
                    if (part.kind == ElementModel::Kind::Option) {
                        o["options"].push_back({{"value", TextJson(part.value)},
                                                {"text", TextJson(part.text)},
                                                {"selected", part.selected}});
                    } else {
                        // The tag alone, since ParseOptions refuses any other key here. For an
                        // option it is the tag that is left out, as OPTION is the default when
                        // read.
                        o["options"].push_back({{"tag", TextJson(part.tag)}});
                    }
                }
                break;
            default:
                o["type"] = TextJson(e->type);
                o["value"] = TextJson(e->value);
                o["checked"] = e->checked;
                break;
        }
        if (!e->fail.empty()) o["fail"] = e->fail;
        // Written only when false, because ParseElement takes true for a view flag that is left
        // out.
        if (!e->elementView) o["elementView"] = false;
        if (!e->ownView) o[OwnViewKey(e->kind)] = false;
        d["elements"].push_back(std::move(o));
    }
    DescribeFrames(m, d);
}

void DescribeFrames(const PageModel& m, nlohmann::ordered_json& d) {
    if (m.frames.empty()) return;
    d["frames"] = nlohmann::ordered_json::array();
    for (const FrameModel& frame : m.frames) {
        nlohmann::ordered_json f;
        // Same order as in ParseFrame: a denied frame is written with that key alone. A frame
        // without a page is written as one without a document, so the dereference below always has
        // a page.
        if (frame.denied) {
            f["denied"] = true;
        } else if (frame.noDocument || !frame.page) {
            f["document"] = nullptr;
        } else {
            DescribeDocument(*frame.page, f);
            // DescribeDocument leaves these two to its callers, as the page and a frame write them
            // differently: DescribeModel always gives "collection", a frame only when it is false.
            if (!frame.page->collection) f["collection"] = false;
            if (frame.page->length) f["length"] = *frame.page->length;
        }
        d["frames"].push_back(std::move(f));
    }
}

}  // namespace

nlohmann::ordered_json DescribeModel(const PageModel& m) {
    nlohmann::ordered_json d;
    // Comes first, as ordered_json keeps keys in the order they were added: the address, title and
    // elements lead, and the page's own settings follow.
    DescribeDocument(m, d);
    d["document"] = m.document;
    d["collection"] = m.collection;
    // When neither case holds the key is left out, and ParsePage then leaves both fields at their
    // defaults.
    if (m.lengthFails) {
        d["length"] = "fail";
    } else if (m.length) {
        d["length"] = *m.length;
    }
    d["browser"] = m.browser;
    d["query9"] = m.query9;
    d["query18"] = m.query18;
    return d;
}

}  // namespace spxhost
