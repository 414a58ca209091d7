// The window library's second step as the panel uses it: run-time class information and the menu
// object's ownership of its menu. The panel's message map is seen at work in the module's tests,
// where the panel has a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host/Plugin.h"
#include "ui/EntrywardenWnd.h"
#include "winlib/Afx.h"

namespace {

// Each object is a kind of its own class and of every class above it, and of no other: the whole
// table of objects against classes, as IsKindOf answers it.
TEST(WindowObjectsTest, RunTimeClassesNameTheirClassAndLeadToTheirBases) {
    CButton button;
    CMenu menu;
    CWnd wnd;
    const CRuntimeClass* const object = RUNTIME_CLASS(CObject);
    const CRuntimeClass* const target = RUNTIME_CLASS(CCmdTarget);
    const CRuntimeClass* const window = RUNTIME_CLASS(CWnd);
    const CRuntimeClass* const classes[] = {object,
                                            target,
                                            window,
                                            RUNTIME_CLASS(CButton),
                                            RUNTIME_CLASS(CMenu),
                                            RUNTIME_CLASS(CEntrywardenWnd)};
    const struct {
        const CObject& object;
        const char* name;
        std::vector<const CRuntimeClass*> kinds;
    } cases[] = {
        {ew::host::ThePlugin().Panel(), "CEntrywardenWnd",
         {object, target, window, RUNTIME_CLASS(CEntrywardenWnd)}},
        {button, "CButton", {object, target, window, RUNTIME_CLASS(CButton)}},
        {wnd, "CWnd", {object, target, window}},
        {menu, "CMenu", {object, RUNTIME_CLASS(CMenu)}},
    };
    for (const auto& c : cases) {
        const CRuntimeClass* rc = c.object.GetRuntimeClass();
        EXPECT_STREQ(rc->m_lpszClassName, c.name);
        // Neither created dynamically nor serialized.
        EXPECT_EQ(rc->m_pfnCreateObject, nullptr) << c.name;
        EXPECT_EQ(rc->m_wSchema, 0xFFFFu) << c.name;
        for (const CRuntimeClass* kind : classes) {
            const bool expected =
                std::find(c.kinds.begin(), c.kinds.end(), kind) != c.kinds.end();
            EXPECT_EQ(c.object.IsKindOf(kind), expected) << c.name << " " << kind->m_lpszClassName;
        }
    }
}

TEST(WindowObjectsTest, AMenuObjectDestroysItsMenuUnlessItGaveItUp) {
    HMENU owned = nullptr, given = nullptr;
    {
        CMenu menu;
        ASSERT_TRUE(menu.CreatePopupMenu());
        EXPECT_FALSE(menu.CreatePopupMenu()) << "a second menu in the same object";
        owned = menu;
        CMenu other;
        ASSERT_TRUE(other.CreatePopupMenu());
        given = other.Detach();
        EXPECT_TRUE(IsMenu(owned));
    }
    EXPECT_FALSE(IsMenu(owned));
    EXPECT_TRUE(IsMenu(given));
    DestroyMenu(given);
}

}  // namespace
