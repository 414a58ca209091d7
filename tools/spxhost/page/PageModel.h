// The page description as plain data: what the COM objects serve and change. Internal to the
// page library.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace spxhost {

// A text that a getter hands over: nullopt is a null BSTR.
using PageText = std::optional<std::wstring>;

struct ElementModel {
    PageText tag{std::wstring()};
    PageText name{std::wstring()};
    PageText type{std::wstring()};
    PageText value{std::wstring()};
    bool checked = false;
    // Calls that fail with E_FAIL: tagName, name, value, type, checked, put_value.
    std::set<std::string> fail;
    bool elementView = true;
    bool inputView = true;

    bool Fails(const char* call) const { return fail.count(call) != 0; }
};

struct PageModel {
    PageText url{std::wstring()};
    PageText title{std::wstring()};
    std::set<std::string> fail;  // url, title
    // html, none, other, fail, fail-with-pointer
    std::string document = "html";
    bool collection = true;
    // What get_length reports; nullopt: the elements' count.
    std::optional<int32_t> length;
    bool lengthFails = false;
    bool browser = true;
    int query9 = 0;
    int query18 = 0;
    // The all-collection; nullopt where item hands over nothing.
    std::vector<std::optional<ElementModel>> elements;

    bool Fails(const char* call) const { return fail.count(call) != 0; }
    int32_t Length() const { return length ? *length : static_cast<int32_t>(elements.size()); }
};

// Throws std::runtime_error naming the problem: a key of the wrong type, an unknown key or
// value, text that is not UTF-8.
PageModel ParsePage(const nlohmann::json& description);
nlohmann::ordered_json DescribeModel(const PageModel& model);

}  // namespace spxhost
