#include "ui/EntrywardenWnd.h"

#include "commands/Texts.h"

IMPLEMENT_DYNAMIC(CEntrywardenWnd, CWnd)

CEntrywardenWnd::CEntrywardenWnd(ew::commands::Environment& env) : m_env(env) {}

CEntrywardenWnd::~CEntrywardenWnd() = default;

BEGIN_MESSAGE_MAP(CEntrywardenWnd, CWnd)
ON_WM_PAINT()
ON_WM_SIZE()
ON_BN_CLICKED(CEntrywardenWnd::kIdRestore, OnBtnRestore)
ON_BN_CLICKED(CEntrywardenWnd::kIdCapture, OnBtnCapture)
END_MESSAGE_MAP()

namespace {

// Plain push buttons: neither a default button nor a tab stop, so that the host's keyboard
// focus and its Enter key stay with the host's own windows.
constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON;

void CreateButton(CButton& button, const char* caption, const RECT& rect, CWnd* panel, UINT id) {
    button.Create(caption, kButtonStyle, rect, panel, id);
    // The stock font belongs to the system: it is shared, never deleted by us.
    if (button.GetSafeHwnd())
        button.SetFont(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
}

// The layout after a size change: the button spans the panel less 15 pixels on either side. A
// panel narrower than 30 pixels leaves it no width; that is left to the window system.
void Place(CButton& button, int y, int cx) {
    if (!button.GetSafeHwnd()) return;
    button.ModifyStyle(BS_DEFPUSHBUTTON, 0, 0);
    button.MoveWindow(15, y, cx - 30, 25, TRUE);
}

// What a click does to the button that was not clicked (it only loses the default-button style
// and is redrawn), when that button exists at all.
void Demote(CButton& other) {
    if (!other.GetSafeHwnd()) return;
    other.ModifyStyle(BS_DEFPUSHBUTTON, 0, 0);
    other.Invalidate(TRUE);
}

}  // namespace

BOOL CEntrywardenWnd::Create(LPCSTR, LPCSTR, DWORD, const RECT& rect, CWnd* pParentWnd, UINT nID,
                             CCreateContext*) {
    // No cursor, brush or icon: the panel draws nothing, its buttons cover what matters.
    LPCSTR windowClass = AfxRegisterWndClass(CS_VREDRAW | CS_HREDRAW, nullptr, nullptr, nullptr);
    if (!CreateEx(0, windowClass, ew::commands::texts::kPanelWindowName, WS_CHILD | WS_VISIBLE,
                  rect, pParentWnd, nID, nullptr)) {
        return FALSE;
    }
    // The size notification of the panel's creation came before the buttons existed, so they
    // keep these places until the host next sizes the panel.
    CreateButton(m_btnRestore, ew::commands::texts::kButtonRestore, RECT{10, 10, 80, 30}, this,
                 kIdRestore);
    CreateButton(m_btnCapture, ew::commands::texts::kButtonCapture, RECT{10, 50, 80, 70}, this,
                 kIdCapture);
    return TRUE;
}

void CEntrywardenWnd::OnPaint() {
    // Validates the update region; there is nothing of the panel's own to draw.
    CPaintDC dc(this);
}

void CEntrywardenWnd::OnSize(UINT, int cx, int) {
    Default();
    Place(m_btnRestore, 20, cx);
    Place(m_btnCapture, 55, cx);
}

void CEntrywardenWnd::OnBtnRestore() {
    CWinApp* app = AfxGetApp();
    Demote(m_btnCapture);
    if (app) ew::commands::Restore(m_env);
}

void CEntrywardenWnd::OnBtnCapture() {
    CWinApp* app = AfxGetApp();
    Demote(m_btnRestore);
    if (app) ew::commands::Capture(m_env);
}
