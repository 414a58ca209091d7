// Message maps: a static table of entries per class, searched from the most derived class's
// table to its bases'. Each entry names a message (and, for WM_COMMAND, a notification code and
// a range of control ids) and a small function that calls the class's handler with the
// message's arguments unpacked.
//
//     class CMyWnd : public CWnd {
//         DECLARE_MESSAGE_MAP()
//         void OnSize(UINT type, int cx, int cy);
//     };
//     BEGIN_MESSAGE_MAP(CMyWnd, CWnd)
//         ON_WM_SIZE()
//     END_MESSAGE_MAP()
//
// Handlers are named without their class, as in ON_BN_CLICKED(1, OnBtnWrite).
#pragma once

#include <windows.h>

#include "winlib/RuntimeClass.h"

class CCmdTarget;

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // 0 ends the table
    UINT nCode;     // WM_COMMAND: the notification code (HIWORD of wParam)
    UINT nID;       // WM_COMMAND: the first and last control or command id (LOWORD of wParam)
    UINT nLastID;
    LRESULT (*pfn)(CCmdTarget* target, WPARAM wParam, LPARAM lParam);
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();  // nullptr for the root
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// The first entry of `target`'s map chain that takes the message, or nullptr.
const AFX_MSGMAP_ENTRY* AfxFindMessageEntry(const AFX_MSGMAP* map, UINT message, WPARAM wParam);

// The base of everything that has a message map.
class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)

public:
    CCmdTarget() = default;
    virtual ~CCmdTarget() = default;
    CCmdTarget(const CCmdTarget&) = delete;
    CCmdTarget& operator=(const CCmdTarget&) = delete;

    virtual const AFX_MSGMAP* GetMessageMap() const;

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
};

#define DECLARE_MESSAGE_MAP()                         \
protected:                                            \
    static const AFX_MSGMAP* GetThisMessageMap();     \
    const AFX_MSGMAP* GetMessageMap() const override; \
                                                      \
private:

// clang-format off
#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
        using ThisClass [[maybe_unused]] = theClass;                                  \
        using TheBaseClass = baseClass;                                               \
        static const AFX_MSGMAP_ENTRY entries[] = {

#define END_MESSAGE_MAP()                                                             \
            {0, 0, 0, 0, nullptr}};                                                   \
        static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, entries}; \
        return &messageMap;                                                           \
    }
// clang-format on

// The entries. Each unpacks the message as the handler's signature says.

// afx_msg void OnPaint()
#define ON_WM_PAINT()                                                  \
    {WM_PAINT, 0, 0, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { \
         static_cast<ThisClass*>(t)->OnPaint();                        \
         return 0;                                                     \
     }},

// afx_msg void OnSize(UINT nType, int cx, int cy)
#define ON_WM_SIZE()                                                                     \
    {WM_SIZE, 0, 0, 0, [](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT {                \
         static_cast<ThisClass*>(t)->OnSize(static_cast<UINT>(w), LOWORD(l), HIWORD(l)); \
         return 0;                                                                       \
     }},

// afx_msg void OnDestroy()
#define ON_WM_DESTROY()                                                  \
    {WM_DESTROY, 0, 0, 0, [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT { \
         static_cast<ThisClass*>(t)->OnDestroy();                        \
         return 0;                                                       \
     }},

// afx_msg void memberFxn(): a WM_COMMAND with notification code `code` from control `id`.
#define ON_CONTROL(code, id, memberFxn)                                                 \
    {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), \
     [](CCmdTarget* t, WPARAM, LPARAM) -> LRESULT {                                     \
         static_cast<ThisClass*>(t)->memberFxn();                                       \
         return 0;                                                                      \
     }},

// afx_msg void memberFxn(): a menu command or accelerator (code 0) with this id.
#define ON_COMMAND(id, memberFxn) ON_CONTROL(0, id, memberFxn)
// afx_msg void memberFxn(): a click on the push button with this control id.
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)

// afx_msg LRESULT memberFxn(WPARAM, LPARAM): any message, its result passed on.
#define ON_MESSAGE(message, memberFxn)                                                       \
    {static_cast<UINT>(message), 0, 0, 0, [](CCmdTarget* t, WPARAM w, LPARAM l) -> LRESULT { \
         return static_cast<ThisClass*>(t)->memberFxn(w, l);                                 \
     }},
