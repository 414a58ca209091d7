#include "ui/ContextMenu.h"

// The menu and its commands arrive with the panel's buttons; until then there is nothing to show.
void ShowContextMenu(HWND, int, int) {}
