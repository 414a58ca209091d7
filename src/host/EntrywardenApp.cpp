/*
 * Start-up runs the base's InitInstance and reports success; the message map adds no handlers.
 */
#include "host/EntrywardenApp.h"

CEntrywardenApp::CEntrywardenApp() : CWinApp(nullptr) {}

CEntrywardenApp::~CEntrywardenApp() = default;

BOOL CEntrywardenApp::InitInstance() {
    CWinApp::InitInstance();
    return TRUE;
}

BEGIN_MESSAGE_MAP(CEntrywardenApp, CWinApp)
END_MESSAGE_MAP()
