/*
 * Ties BeginPaint and EndPaint to an object's lifetime; if BeginPaint fails, the constructor
 * throws and EndPaint never runs.
 */
#include "winlib/PaintDC.h"

#include "winlib/Exception.h"
#include "winlib/Wnd.h"

IMPLEMENT_DYNAMIC(CDC, CObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->GetSafeHwnd()) {
    m_hDC = ::BeginPaint(m_hWnd, &m_ps);
    if (!m_hDC) AfxThrowResourceException();
}

CPaintDC::~CPaintDC() {
    ::EndPaint(m_hWnd, &m_ps);
    m_hDC = nullptr;
}
