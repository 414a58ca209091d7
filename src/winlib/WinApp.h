// The thread object and the application object. A module has one application object, a static
// object whose constructor registers it with the module state that is current while it is built;
// AfxWinInit then gives it the module's instance and its name.
#pragma once

#include <windows.h>

#include <string>

#include "winlib/MessageMap.h"

class AFX_MODULE_STATE;

// The string resource that holds the application's title.
#define AFX_IDS_APP_TITLE 0xE000

class CWinThread : public CCmdTarget {
public:
    CWinThread() = default;

    // Offers a message of the thread's loop to the window objects it is meant for, from its
    // window up through the parents; TRUE when one of them took it.
    virtual BOOL PreTranslateMessage(MSG* pMsg);
    // Idle work when the loop has nothing to do: frees the temporary window objects. TRUE while
    // more idle calls are wanted (only for lCount 0), so one idle pass makes two calls.
    virtual BOOL OnIdle(LONG lCount);
};

class CWinApp : public CWinThread {
public:
    // Without a name the application takes its title from the string AFX_IDS_APP_TITLE.
    explicit CWinApp(const char* lpszAppName = nullptr);
    ~CWinApp() override;

    virtual BOOL InitInstance();
    virtual int ExitInstance();

    const char* m_pszAppName = nullptr;
    HINSTANCE m_hInstance = nullptr;
    const char* m_lpCmdLine = "";
    int m_nCmdShow = SW_SHOWNORMAL;

    DECLARE_MESSAGE_MAP()

private:
    friend BOOL AfxWinInit(HINSTANCE, HINSTANCE, LPSTR, int);
    std::string m_strAppName;
    AFX_MODULE_STATE* m_pModuleState;  // the state this object registered with
};

// The application and the thread object of the current module state. The thread object is the
// application unless the calling thread has one of its own.
CWinApp* AfxGetApp();
CWinThread* AfxGetThread();
HINSTANCE AfxGetInstanceHandle();
// The application's title (the string AFX_IDS_APP_TITLE); the tests read it to see that the
// module's resources were found at start-up.
const char* AfxGetAppName();

// Gives the current module's application its instance, command line and name. FALSE when the
// module has no application object.
BOOL AfxWinInit(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);
// Ends the current module's use of the layer: frees the calling thread's temporary window
// objects and unregisters the window classes that AfxRegisterWndClass registered.
void AfxWinTerm();
