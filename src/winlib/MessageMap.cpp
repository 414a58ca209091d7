/*
 * Finds a message's handler by walking linked static tables, where the first match wins, so a
 * derived class's entry hides its base's.
 */
#include "winlib/MessageMap.h"

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP messageMap = {nullptr, entries};
    return &messageMap;
}

const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP* map, UINT message, WPARAM wParam) {
    for (; map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->nMessage != 0; ++e) {
            if (e->nMessage != message) continue;
            if (message == WM_COMMAND) {
                const UINT code = HIWORD(wParam), id = LOWORD(wParam);
                // With wParam 0x00010005 the code is 1 and the id 5; an entry for code 0 is passed
                // over.
                if (e->nCode != code || id < e->nID || id > e->nLastID) continue;
            }
            return e;
        }
    }
    return nullptr;
}
