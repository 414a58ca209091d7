#include "PageModel.h"

#include <stdexcept>

#include "Utf8.h"

namespace spxhost {
namespace {

using nlohmann::json;

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error(what); }

PageText ReadText(const json& object, const char* key, const std::string& where) {
    auto it = object.find(key);
    if (it == object.end()) return std::wstring();
    if (it->is_null()) return std::nullopt;
    if (!it->is_string()) Fail(where + ": \"" + key + "\" must be a text or null");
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

json TextJson(const PageText& text) { return text ? json(Utf16ToUtf8(*text)) : json(nullptr); }

}  // namespace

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
