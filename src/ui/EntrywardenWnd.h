// The panel: the plugin's own child window in a window of the host, with two push buttons one
// above the other. The upper one (control 1) writes the stored values back into the active page,
// the lower one (control 2) records the page's values in the store.
#pragma once

#include "winlib/Afx.h"

class CEntrywardenWnd : public CWnd {
    DECLARE_DYNAMIC(CEntrywardenWnd)

public:
    CEntrywardenWnd();
    ~CEntrywardenWnd() override;

    // Creates the panel's window "EntrywardenWindow" with the rectangle, parent and id given,
    // then its two buttons at their first places (10, 10)-(80, 30) and (10, 50)-(80, 70) with the
    // stock GUI font. The class, name and style are the panel's own whatever the caller passes:
    // a visible child that draws nothing. FALSE when the panel's window cannot be made (no
    // button is made then); a button that cannot be made goes unnoticed.
    BOOL Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                CWnd* pParentWnd, UINT nID, CCreateContext* pContext = nullptr) override;

    // The control ids of the buttons.
    static constexpr UINT kIdWrite = 1;
    static constexpr UINT kIdGet = 2;

protected:
    // Reached through the message map only.
    void OnPaint();
    // Stretches both buttons across the new width cx (15 pixels either side, heights fixed)
    // and takes the default-button style off both.
    void OnSize(UINT nType, int cx, int cy);
    // Restore; the other button loses the default-button style.
    void OnBtnWrite();
    // Capture; the other button loses the default-button style.
    void OnBtnGet();

    DECLARE_MESSAGE_MAP()

private:
    CButton m_btnWrite;
    CButton m_btnGet;
};
