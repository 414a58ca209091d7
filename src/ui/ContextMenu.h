// The panel's context menu and the commands it runs.
#pragma once

#include <windows.h>

#include "commands/Commands.h"

namespace ew::ui {

// The menu's command ids. They differ from the panel's control ids: menu 3 and button 1 both
// restore, menu 2 and button 2 both capture.
enum MenuCommand : UINT {
    kMenuAbout = 1,
    kMenuCapture = 2,
    kMenuRestore = 3,
    kMenuClear = 4,
};

// Builds the context menu anew, shows it with its right edge at x and its top at y for the owner
// window `owner`, and runs the chosen command with `env` to its end before returning; a dismissed
// menu runs nothing. The menu is destroyed on every way out.
void ShowContextMenu(commands::Environment& env, HWND owner, int x, int y);

}  // namespace ew::ui
