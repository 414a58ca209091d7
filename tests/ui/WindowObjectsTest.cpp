// The window library's second step as the panel uses it: run-time class information, the
// panel's message map, and the menu object's ownership of its menu.
#include <gtest/gtest.h>

#include <vector>

#include "host/Plugin.h"
#include "ui/EntrywardenWnd.h"
#include "winlib/Afx.h"

namespace {

TEST(WindowObjectsTest, RunTimeClassesNameTheirClassAndLeadToTheirBases) {
    CButton button;
    CMenu menu;
    CWnd wnd;
    const struct {
        const CObject& object;
        const char* name;
        const CRuntimeClass* base;
        bool isWindow;
    } cases[] = {
        {ew::host::ThePlugin().Panel(), "CEntrywardenWnd", RUNTIME_CLASS(CWnd), true},
        {button, "CButton", RUNTIME_CLASS(CWnd), true},
        {wnd, "CWnd", RUNTIME_CLASS(CCmdTarget), true},
        {menu, "CMenu", RUNTIME_CLASS(CObject), false},
    };
    for (const auto& c : cases) {
        const CRuntimeClass* rc = c.object.GetRuntimeClass();
        EXPECT_STREQ(rc->m_lpszClassName, c.name);
        EXPECT_EQ(rc->m_pBaseClass, c.base) << c.name;
        // Neither created dynamically nor serialized.
        EXPECT_EQ(rc->m_pfnCreateObject, nullptr) << c.name;
        EXPECT_EQ(rc->m_wSchema, 0xFFFFu) << c.name;
        EXPECT_EQ(c.object.IsKindOf(RUNTIME_CLASS(CWnd)), c.isWindow) << c.name;
        EXPECT_TRUE(c.object.IsKindOf(RUNTIME_CLASS(CObject))) << c.name;
    }
    EXPECT_FALSE(wnd.IsKindOf(RUNTIME_CLASS(CButton)));
    EXPECT_FALSE(ew::host::ThePlugin().Panel().IsKindOf(RUNTIME_CLASS(CButton)));
}

TEST(WindowObjectsTest, ThePanelsMessageMapTakesPaintSizeAndTheTwoClicksInThatOrder) {
    struct Entry {
        UINT message, code, id;
        bool operator==(const Entry& o) const {
            return message == o.message && code == o.code && id == o.id;
        }
    };
    const CCmdTarget& panel = ew::host::ThePlugin().Panel();
    const AFX_MSGMAP* map = panel.GetMessageMap();
    std::vector<Entry> entries;
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nMessage != 0; ++e) {
        EXPECT_EQ(e->nID, e->nLastID);
        entries.push_back({e->nMessage, e->nCode, e->nID});
    }
    EXPECT_EQ(entries, (std::vector<Entry>{{WM_PAINT, 0, 0},
                                           {WM_SIZE, 0, 0},
                                           {WM_COMMAND, BN_CLICKED, 1},
                                           {WM_COMMAND, BN_CLICKED, 2}}));
    CWnd wnd;
    ASSERT_NE(map->pfnGetBaseMap, nullptr);
    EXPECT_EQ(map->pfnGetBaseMap(), static_cast<const CCmdTarget&>(wnd).GetMessageMap());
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
