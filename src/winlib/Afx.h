// The window library layer that the module is written on, in one include.
#pragma once

#include <windows.h>

#include "winlib/Boundary.h"
#include "winlib/Button.h"
#include "winlib/DllModule.h"
#include "winlib/Exception.h"
#include "winlib/Menu.h"
#include "winlib/MessageMap.h"
#include "winlib/ModuleState.h"
#include "winlib/PaintDC.h"
#include "winlib/RuntimeClass.h"
#include "winlib/WinApp.h"
#include "winlib/Wnd.h"
