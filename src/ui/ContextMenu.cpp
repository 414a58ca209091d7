#include "ui/ContextMenu.h"

#include "commands/Texts.h"
#include "winlib/Afx.h"

namespace ew::ui {

void ShowContextMenu(commands::Environment& env, HWND owner, int x, int y) {
    namespace texts = commands::texts;
    CMenu menu;
    if (!menu.CreatePopupMenu()) return;
    menu.AppendMenu(MF_STRING | MF_BYPOSITION, kMenuRestore, texts::kMenuRestore);
    menu.AppendMenu(MF_STRING | MF_BYPOSITION, kMenuCapture, texts::kMenuCapture);
    menu.AppendMenu(MF_SEPARATOR | MF_BYPOSITION, 0, nullptr);
    menu.AppendMenu(MF_STRING | MF_BYPOSITION, kMenuClear, texts::kMenuClear);
    menu.AppendMenu(MF_SEPARATOR | MF_BYPOSITION, 0, nullptr);
    menu.AppendMenu(MF_STRING | MF_BYPOSITION, kMenuAbout, texts::kMenuAbout);

    // With TPM_RETURNCMD the choice comes back here instead of as a WM_COMMAND to the owner,
    // so the command runs inside this call and has ended when the host gets control back.
    const UINT chosen = static_cast<UINT>(
        menu.TrackPopupMenu(TPM_RETURNCMD | TPM_RIGHTALIGN, x, y, CWnd::FromHandle(owner)));
    switch (chosen) {
        case kMenuAbout:
            commands::About(env);
            break;
        case kMenuCapture:
            commands::Capture(env);
            break;
        case kMenuRestore:
            commands::Restore(env);
            break;
        case kMenuClear:
            commands::Clear(env);
            break;
        default:
            // Dismissed: nothing runs.
            break;
    }
}

}  // namespace ew::ui
