/*
 * Ties an application object to a module state: the CWinApp constructor registers it, AfxWinInit
 * fills in its instance and title, and AfxWinTerm unregisters the window classes. The application
 * must be built before AfxWinInit runs and under the same state, or AfxWinInit finds none and
 * returns FALSE. The accessors read the state current on the calling thread, so their answers
 * change with it.
 */
#include "winlib/WinApp.h"

#include <algorithm>

#include "winlib/ModuleState.h"
#include "winlib/Wnd.h"

BOOL CWinThread::PreTranslateMessage(MSG* pMsg) {
    for (HWND hwnd = pMsg->hwnd; hwnd; hwnd = ::GetParent(hwnd)) {
        // Only permanent objects are asked, so the walk creates no temporary ones.
        CWnd* wnd = CWnd::FromHandlePermanent(hwnd);
        if (wnd && wnd->PreTranslateMessage(pMsg)) return TRUE;
    }
    return FALSE;
}

BOOL CWinThread::OnIdle(LONG lCount) {
    CWnd::DeleteTempMap();
    return lCount < 1;
}

CWinApp::CWinApp(const char* lpszAppName) : m_pModuleState(AfxGetModuleState()) {
    if (lpszAppName) {
        m_strAppName = lpszAppName;
        // The pointer refers to the string's own buffer and must be set again whenever the string
        // changes.
        m_pszAppName = m_strAppName.c_str();
    }
    m_pModuleState->m_pCurrentWinApp = this;
    m_pModuleState->m_lpszCurrentAppName = m_pszAppName;
}

CWinApp::~CWinApp() {
    // If another application object has registered since, its entry is left alone.
    if (m_pModuleState->m_pCurrentWinApp == this) {
        m_pModuleState->m_pCurrentWinApp = nullptr;
        m_pModuleState->m_lpszCurrentAppName = nullptr;
    }
}

BOOL CWinApp::InitInstance() { return TRUE; }

int CWinApp::ExitInstance() { return 0; }

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
END_MESSAGE_MAP()

CWinApp* AfxGetApp() { return AfxGetModuleState()->m_pCurrentWinApp; }

CWinThread* AfxGetThread() {
    AFX_MODULE_STATE* state = AfxGetModuleState();
    if (CWinThread* own = state->ThreadState()->m_pCurrentWinThread) return own;
    return state->m_pCurrentWinApp;
}

HINSTANCE AfxGetInstanceHandle() { return AfxGetModuleState()->m_hCurrentInstanceHandle; }

const char* AfxGetAppName() { return AfxGetModuleState()->m_lpszCurrentAppName; }

BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE, LPSTR lpCmdLine, int nCmdShow) {
    AFX_MODULE_STATE* state = AfxGetModuleState();
    state->m_hCurrentInstanceHandle = hInstance;
    state->m_hCurrentResourceHandle = hInstance;
    CWinApp* app = state->m_pCurrentWinApp;
    if (!app) return FALSE;
    app->m_hInstance = hInstance;
    app->m_lpCmdLine = lpCmdLine ? lpCmdLine : "";
    app->m_nCmdShow = nCmdShow;
    if (!app->m_pszAppName) {
        char title[256];
        int length = LoadStringA(hInstance, AFX_IDS_APP_TITLE, title, sizeof title);
        if (length > 0) {
            app->m_strAppName.assign(title, static_cast<size_t>(length));
        } else {
            // No title resource: the module's file name without its folder and extension.
            char path[MAX_PATH];
            DWORD n = GetModuleFileNameA(hInstance, path, MAX_PATH);
            std::string name(path, n);
            // For folder\tool.dll this leaves tool.dll; without a separator npos + 1 is 0 and
            // nothing is erased.
            name.erase(0, name.find_last_of("\\/") + 1);
            // tool.dll becomes tool; without a dot, npos is limited to the size, because erase
            // throws for a position past the end.
            name.erase(std::min(name.find_last_of('.'), name.size()));
            app->m_strAppName = name;
        }
        app->m_pszAppName = app->m_strAppName.c_str();
    }
    state->m_lpszCurrentAppName = app->m_pszAppName;
    return TRUE;
}

void AfxWinTerm() {
    AFX_MODULE_STATE* state = AfxGetModuleState();
    CWnd::DeleteTempMap();
    for (auto it = state->m_registeredClasses.begin(); it != state->m_registeredClasses.end();) {
        // A class whose windows still exist cannot go; it is found again by a later
        // AfxRegisterWndClass in this module.
        if (UnregisterClassA(it->c_str(), state->m_hCurrentInstanceHandle)) {
            it = state->m_registeredClasses.erase(it);
        } else {
            ++it;
        }
    }
}
