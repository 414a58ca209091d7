#include "ui/EntrywardenWnd.h"

#include "ui/Texts.h"

CEntrywardenWnd::CEntrywardenWnd() = default;

CEntrywardenWnd::~CEntrywardenWnd() = default;

BOOL CEntrywardenWnd::Create(LPCSTR, LPCSTR, DWORD, const RECT& rect, CWnd* pParentWnd, UINT nID,
                             CCreateContext*) {
    // No cursor, brush or icon: the panel draws nothing, its buttons cover what matters.
    LPCSTR windowClass = AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW, nullptr, nullptr, nullptr);
    return CreateEx(0, windowClass, ew::texts::kPanelWindowName, WS_CHILD | WS_VISIBLE, rect,
                    pParentWnd, nID, nullptr);
}

BEGIN_MESSAGE_MAP(CEntrywardenWnd, CWnd)
END_MESSAGE_MAP()
