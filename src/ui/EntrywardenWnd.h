// The panel: the plugin's own child window in a window of the host, with two push buttons one
// above the other. The upper one (control 1) restores the stored values into the active page,
// the lower one (control 2) captures the page's values into the store. The commands run with
// the environment the panel is given when it is built.
#pragma once

#include "commands/Commands.h"
#include "winlib/Afx.h"

class CEntrywardenWnd : public CWnd {
    DECLARE_DYNAMIC(CEntrywardenWnd)

public:
    explicit CEntrywardenWnd(ew::commands::Environment& env);
    ~CEntrywardenWnd() override;

    // Creates the panel's window "EntrywardenWindow" with the rectangle, parent and id given,
    // then its two buttons at their first places (10, 10)-(80, 30) and (10, 50)-(80, 70) with the
    // stock GUI font. The class, name and style are the panel's own whatever the caller passes:
    // a visible child that draws nothing. FALSE when the panel's window cannot be made (no
    // button is made then); a button that cannot be made goes unnoticed.
    BOOL Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                CWnd* pParentWnd, UINT nID, CCreateContext* pContext = nullptr) override;

    // The control ids of the buttons.
    static constexpr UINT kIdRestore = 1;
    static constexpr UINT kIdCapture = 2;

protected:
    // Reached through the message map only.
    void OnPaint();
    // Stretches both buttons across the new width cx (15 pixels either side, heights fixed)
    // and takes the default-button style off both.
    void OnSize(UINT nType, int cx, int cy);
    // Restore; the other button loses the default-button style.
    void OnBtnRestore();
    // Capture; the other button loses the default-button style.
    void OnBtnCapture();

    DECLARE_MESSAGE_MAP()

private:
    ew::commands::Environment& m_env;
    CButton m_btnRestore;
    CButton m_btnCapture;
};
