/*
 * Sends the debugger one line for a caught exception.
 */
#include "winlib/Boundary.h"

#include <windows.h>

#include <cstdio>

void AfxTraceCaught(const char* where, const char* what) noexcept {
    char line[512];
    // Text past 511 characters is cut, the newline with it.
    std::snprintf(line, sizeof line, "Entrywarden: %s: caught %s\n", where ? where : "?",
                  what ? what : "?");
    OutputDebugStringA(line);
}
