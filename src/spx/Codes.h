// The numbers the host's interface speaks in, as plain constants: the Query codes, and the
// message-box flags and button ids of the host's ShowMessage. Free of <windows.h>, so that the
// portable commands use the same names as the Windows side.
#pragma once

namespace ew::spx {

// Query codes.
inline constexpr int kQueryActiveView = 9;      // arg -> int32 view id, out unused
inline constexpr int kQueryBrowser = 18;        // arg = view id, out -> IWebBrowser2*
inline constexpr int kQueryDataDirectory = 19;  // arg = 1, out -> char*, handed back

// ShowMessage flags (the Win32 MB_ values they stand for).
inline constexpr unsigned kIconError = 0x10;         // MB_OK | MB_ICONHAND
inline constexpr unsigned kIconExclamation = 0x30;   // MB_OK | MB_ICONEXCLAMATION
inline constexpr unsigned kYesNoExclamation = 0x34;  // MB_YESNO | MB_ICONEXCLAMATION
inline constexpr unsigned kIconInformation = 0x40;   // MB_OK | MB_ICONASTERISK

// ShowMessage results (IDYES, IDNO).
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

}  // namespace ew::spx
