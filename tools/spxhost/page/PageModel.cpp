#include "PageModel.h"

#include <stdexcept>

#include "PageTesting.h"
#include "Utf8.h"

namespace spxhost {
namespace {

using nlohmann::json;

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
    whole.reserve(once.size() * repeat);
    for (uint64_t i = 0; i < repeat; ++i) whole += once;
    return whole;
}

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
    if (!it->is_number_integer()) Fail(where + ": \"" + key + "\" must be an integer");
    return it->get<int>();
}

std::set<std::string> ReadFail(const json& object, const std::set<std::string>& allowed,
                               const std::string& where) {
    std::set<std::string> calls;
    auto it = object.find("fail");
    if (it == object.end()) return calls;
    if (!it->is_array()) Fail(where + ": \"fail\" must be a list of calls");
    for (const json& call : *it) {
        if (!call.is_string() || allowed.count(call.get<std::string>()) == 0)
            Fail(where + ": \"fail\" names " + call.dump() + ", which is not a call that can fail");
        calls.insert(call.get<std::string>());
    }
    return calls;
}

void RejectUnknownKeys(const json& object, const std::set<std::string>& known,
                       const std::string& where) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (known.count(it.key()) == 0) Fail(where + ": unknown key \"" + it.key() + "\"");
    }
}

ElementModel ParseElement(const json& e, const std::string& where) {
    if (!e.is_object()) Fail(where + " must be an object or null");
    RejectUnknownKeys(
        e, {"tag", "name", "type", "value", "checked", "fail", "elementView", "inputView"}, where);
    ElementModel m;
    m.tag = ReadText(e, "tag", where);
    m.name = ReadText(e, "name", where);
    m.type = ReadText(e, "type", where);
    m.value = ReadText(e, "value", where);
    m.checked = ReadBool(e, "checked", false, where);
    m.fail = ReadFail(e, {"tagName", "name", "value", "type", "checked", "put_value"}, where);
    m.elementView = ReadBool(e, "elementView", true, where);
    m.inputView = ReadBool(e, "inputView", true, where);
    return m;
}

// A text that UTF-8 carries exactly is written as a string, any other as its code units.
json TextJson(const PageText& text) {
    if (!text) return json(nullptr);
    if (auto utf8 = ew::win::FromUtf16(*text, CP_UTF8, ew::win::Fit::Strict)) return json(*utf8);
    json units = json::array();
    for (wchar_t unit : *text) units.push_back(static_cast<unsigned>(unit));
    return json{{"units", units}};
}

}  // namespace

std::wstring DescribedText(const nlohmann::ordered_json& text) {
    if (text.is_string()) return Utf8ToUtf16(text.get<std::string>());
    if (text.is_object()) return TextOfUnits(text, "text");
    return std::wstring();
}

PageModel ParsePage(const json& d) {
    const std::string where = "page";
    if (!d.is_object()) Fail("the page description must be a JSON object");
    RejectUnknownKeys(d,
                      {"url", "title", "fail", "elements", "document", "collection", "length",
                       "browser", "query9", "query18"},
                      where);
    PageModel m;
    m.url = ReadText(d, "url", where);
    m.title = ReadText(d, "title", where);
    m.fail = ReadFail(d, {"url", "title"}, where);
    if (auto it = d.find("document"); it != d.end()) {
        static const std::set<std::string> kinds = {"html", "none", "other", "fail",
                                                    "fail-with-pointer"};
        if (!it->is_string() || kinds.count(it->get<std::string>()) == 0)
            Fail("page: \"document\" must be html, none, other, fail or fail-with-pointer");
        m.document = it->get<std::string>();
    }
    m.collection = ReadBool(d, "collection", true, where);
    if (auto it = d.find("length"); it != d.end()) {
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
    if (auto it = d.find("elements"); it != d.end()) {
        if (!it->is_array()) Fail("page: \"elements\" must be a list");
        for (size_t i = 0; i < it->size(); ++i) {
            const json& e = (*it)[i];
            if (e.is_null()) {
                m.elements.emplace_back();
            } else {
                m.elements.emplace_back(ParseElement(e, "element " + std::to_string(i)));
            }
        }
    }
    return m;
}

nlohmann::ordered_json DescribeModel(const PageModel& m) {
    nlohmann::ordered_json d;
    d["url"] = TextJson(m.url);
    d["title"] = TextJson(m.title);
    if (!m.fail.empty()) d["fail"] = m.fail;
    d["elements"] = nlohmann::ordered_json::array();
    for (const auto& e : m.elements) {
        if (!e) {
            d["elements"].push_back(nullptr);
            continue;
        }
        nlohmann::ordered_json o;
        o["tag"] = TextJson(e->tag);
        o["name"] = TextJson(e->name);
        o["type"] = TextJson(e->type);
        o["value"] = TextJson(e->value);
        o["checked"] = e->checked;
        if (!e->fail.empty()) o["fail"] = e->fail;
        if (!e->elementView) o["elementView"] = false;
        if (!e->inputView) o["inputView"] = false;
        d["elements"].push_back(std::move(o));
    }
    d["document"] = m.document;
    d["collection"] = m.collection;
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
