// The module's application object: the layer's application with the module's title.
#pragma once

#include "winlib/Afx.h"

class CEntrywardenApp : public CWinApp {
public:
    // No name: the title comes from the string AFX_IDS_APP_TITLE, "Entrywarden".
    CEntrywardenApp();
    ~CEntrywardenApp() override;

    BOOL InitInstance() override;

    DECLARE_MESSAGE_MAP()
};
