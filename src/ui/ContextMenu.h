// The panel's context menu and the commands it runs.
#pragma once

#include <windows.h>

// Shows the context menu at the screen point (x, y) with `owner` as its owner window, and runs
// the chosen command to its end before returning.
void ShowContextMenu(HWND owner, int x, int y);
