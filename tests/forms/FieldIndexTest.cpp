// Restore through the field index writes exactly what comparing every element with every stored
// field writes: the same put_value calls, with the same values, in the same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FakePage.h"
#include "Fakes.h"
#include "forms/FieldIndex.h"
#include "forms/Page.h"
#include "store/DataFile.h"
#include "store/PageStore.h"
#include "store/StoreFile.h"

namespace ew::forms {
namespace {

using Input = test::FakeElement;

// The values put into the page, in the order put, as "ordinal=value".
std::vector<std::string> Puts(const test::FakePage& page) {
    std::vector<std::string> puts;
    for (const std::string& call : page.calls) {
        if (call.rfind("put ", 0) != 0) continue;
        const size_t at = call.rfind(" @");
        puts.push_back(call.substr(at + 2) + "=" + call.substr(4, at - 4));
    }
    return puts;
}

// The rule itself, element by element and field by field.
std::vector<std::string> DirectRule(const std::vector<Input>& inputs,
                                    const std::vector<store::FieldInit>& fields,
                                    store::PasswordSeal& protection) {
    std::vector<std::string> puts;
    for (const Input& input : inputs) {
        const std::string key = FieldKey(input.ordinal, input.name);
        for (const store::FieldInit& field : fields) {
            if (field.key != key || field.type != input.type) continue;
            if (field.type == "checkbox" || field.type == "radio" ||
                field.type == "select-multiple")
                continue;
            std::optional<std::string> value = field.value;
            if (field.sealed) value = store::UnsealValue(field.value, protection);
            if (value) puts.push_back(std::to_string(input.ordinal) + "=" + *value);
        }
    }
    return puts;
}

class FieldIndexTest : public testing::Test {
protected:
    test::ReversibleSeal protection{"me"};
    test::ReversibleSeal otherUser{"someone else"};
    store::PageStore store;

    store::FieldInit Field(std::string key, std::string type, std::string value) {
        store::FieldInit f;
        f.key = std::move(key);
        f.type = std::move(type);
        f.value = std::move(value);
        return f;
    }
    store::FieldInit Sealed(std::string key, std::string plain, store::PasswordSeal& by) {
        store::FieldInit f = Field(std::move(key), "password", std::string(store::kSealPrefix));
        f.value += *by.Seal(plain);
        f.sealed = true;
        return f;
    }

    // Restores `fields` into `page` and holds its calls against the direct rule.
    void ExpectSameAsDirectRule(test::FakePage& page,
                                const std::vector<store::FieldInit>& fields) {
        store::PageRecord record;
        record.url = page.url;
        for (const store::FieldInit& field : fields) record.fields.push_back(field);
        store.RemoveAllPages();
        store.AppendPage(record);
        page.calls.clear();
        const int unsealsBefore = protection.unsealCalls;
        test::ReversibleSeal counting{"me"};
        const std::vector<std::string> expected = DirectRule(page.elements, fields, counting);
        WritePage(*page.ActiveDocument(), *store.FindPageByUrl(page.url), protection);
        EXPECT_EQ(Puts(page), expected);
        // A value is unsealed only as it is written (or found not to be unsealable).
        EXPECT_EQ(protection.unsealCalls - unsealsBefore, counting.unsealCalls);
    }
};

TEST_F(FieldIndexTest, RepeatedKeysChangedTypesTogglesListsAndSealedValues) {
    test::FakePage page;
    page.elements = {
        {1, "user", "text"},    {2, "pin", "password"},     {3, "agree", "checkbox"},
        {4, "size", "radio"},   {5, "pw", "password"},      {6, "", "text"},
        {1, "user", "text"},    {7, "pw", "password"},      {8, "x", "TEXT"},
        {9, "msg", "textarea"}, {10, "city", "select-one"}, {11, "tags", "select-multiple"}};
    const std::vector<store::FieldInit> fields = {
        Field("1_user", "text", "first"),
        Field("2_pin", "text", "was text"),  // the input is a password now: not written
        Field("3_agree", "checkbox", "on"),
        Field("4_size", "radio", "L"),
        Sealed("5_pw", "mine", protection),
        Field("1_user", "hidden", "other type"),
        Field("6_", "text", "unnamed"),
        Field("1_user", "text", "second"),    // the same key and type again: written after
        Sealed("7_pw", "theirs", otherUser),  // cannot be unsealed here: never written
        Field("8_x", "text", "letter case of the type differs"),
        Sealed("5_pw", "mine again", protection),
        Field("9_msg", "textarea", "a message"),
        Field("10_city", "select-one", "tpe"),
        Field("11_tags", "select-multiple", "first chosen"),  // the list keeps its choices
    };
    ExpectSameAsDirectRule(page, fields);
    EXPECT_EQ(Puts(page), (std::vector<std::string>{"1=first", "1=second", "5=mine", "5=mine again",
                                                   "6=unnamed", "1=first", "1=second",
                                                   "9=a message", "10=tpe"}));
}

// Pages of every size up to a few hundred inputs, drawn from few names and types so that keys
// repeat, types change and every kind of field meets every kind of element.
TEST_F(FieldIndexTest, DrawnPagesGiveTheSameCallsAsTheDirectRule) {
    const char* names[] = {"a", "b", "", "a_b"};
    const char* types[] = {"text",     "password",   "checkbox",        "radio", "hidden",
                           "textarea", "select-one", "select-multiple", "Text"};
    const uint32_t typeCount = std::size(types);
    uint32_t seed = 12345;
    auto draw = [&seed](uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 60; ++round) {
        test::FakePage page;
        const uint32_t count = draw(round < 30 ? 12 : 300);
        const uint32_t ordinals = 1 + draw(20);
        for (uint32_t i = 0; i < count; ++i) {
            page.elements.push_back(
                {static_cast<int32_t>(draw(ordinals)), names[draw(4)], types[draw(typeCount)]});
        }
        std::vector<store::FieldInit> fields;
        const uint32_t fieldCount = draw(round < 30 ? 12 : 300);
        for (uint32_t i = 0; i < fieldCount; ++i) {
            std::string key = FieldKey(static_cast<int32_t>(draw(ordinals)), names[draw(4)]);
            // Now and then a key that FieldKey never spells, of an ordinal all the same.
            if (draw(8) == 0) key.insert(0, draw(2) ? "0" : "+");
            const std::string value = "v" + std::to_string(i);
            switch (draw(4)) {
                case 0:
                    fields.push_back(Sealed(key, value, protection));
                    break;
                case 1:
                    fields.push_back(Sealed(key, value, otherUser));
                    break;
                default:
                    fields.push_back(Field(key, types[draw(typeCount)], value));
            }
        }
        // Every other round the fields are as a capture stores them, in document order
        // (ordinals ascending), and every fourth the page's walk is in that order too.
        if (round % 2) {
            std::stable_sort(fields.begin(), fields.end(),
                             [](const store::FieldInit& a, const store::FieldInit& b) {
                                 return std::stoi(a.key) < std::stoi(b.key);
                             });
        }
        if (round % 4 == 1) {
            std::stable_sort(page.elements.begin(), page.elements.end(),
                             [](const Input& a, const Input& b) { return a.ordinal < b.ordinal; });
        }
        SCOPED_TRACE("round " + std::to_string(round));
        ExpectSameAsDirectRule(page, fields);
    }
}

// Keys as FieldKey spells them and keys it never gives (leading zeros, a plus, "-0", no
// underscore, an ordinal beyond 32 bits): the index finds a field exactly when its key equals
// the element's FieldKey.
TEST(FieldIndex, VisitsEveryFieldOfAKeyAndTypeInStoredOrderAndNoOther) {
    // And the same shapes in keys of eight bytes and more, which are read eight bytes at once.
    const char* odd[] = {"007_k",      "+7_k",       "-0_k",         "7",          "k_7",
                         "7k",         "2147483648_k", "-2147483648_k", "2147483647_", "_k",
                         "-_k",        "7_k_x",      "0_k",          "-7_k",       "",
                         "0000007_k",  "+7_kkkkkk",  "-7_kkkkkk",    "7a_kkkkkk",  "7:_kkkkkk",
                         "7/_kkkkkk",  "12345678_k", "1234567_",     "0_kkkkkkk",  "00_kkkkkk",
                         "36_kkkkkk",  "7\xff_kkkkk", "7_kkkkkk"};
    store::Fields fields;
    for (int i = 0; i < 1000; ++i) {
        store::FieldInit f;
        f.key = i % 3 ? std::to_string(i % 37) + "_k" : odd[(i / 3) % std::size(odd)];
        f.type = i % 2 ? "text" : "hidden";
        f.value = std::to_string(i);
        fields.push_back(f);
    }
    const FieldIndex index(fields);
    const int32_t ordinals[] = {0, 7, 36, 37, -7, 1234567, 12345678, 2147483647, -2147483647 - 1};
    for (int32_t ordinal : ordinals) {
        for (const char* name : {"k", "", "k_x", "7", "kkkkkk", "kkkkkkk"}) {
            const std::string key = FieldKey(ordinal, name);
            std::vector<std::string> seen;
            index.ForEachMatch(ordinal, name, "text", [&seen](const FieldIndex::Field& f) {
                seen.push_back(std::string(f.value));
            });
            std::vector<std::string> expected;
            for (const store::FieldRecord& f : fields) {
                if (f.key == key && f.type == "text") expected.push_back(f.value.Copy());
            }
            EXPECT_EQ(seen, expected) << key;
        }
    }
    const store::Fields none;
    const FieldIndex empty(none);
    int visits = 0;
    empty.ForEachMatch(1, "k", "text", [&visits](const FieldIndex::Field&) { ++visits; });
    EXPECT_EQ(visits, 0);
}

}  // namespace
}  // namespace ew::forms
