// The plugin's user-visible texts, as the bytes of code page 950. The runs of blanks at the ends
// belong to the texts: the host shows them as they are and sizes its message boxes by them, so
// they are kept byte for byte. Each line's comment gives the text as it reads.
#pragma once

namespace ew::commands::texts {

// "[% s] 的手勢資料正在被記錄" + 13 blanks, a line feed, "寫在上面嗎 ?" + 3 blanks.
// "% s" marks where the stored record's title goes; it is never handed to a printf-style
// formatter (see commands::FormatCaptureQuestion).
inline constexpr char kCaptureQuestionFormat[] =
    "[% s] \xaa\xba\xa4\xe2\xb6\xd5\xb8\xea\xae\xc6\xa5\xbf\xa6"
    "b\xb3Q\xb0O\xbf\xfd             \x0a\xbcg\xa6"
    "b\xa4W\xad\xb1\xb6\xdc \x3f   ";
// "記錄過手勢資料。" + 14 blanks
inline constexpr char kCaptureStored[] =
    "\xb0O\xbf\xfd\xb9L\xa4\xe2\xb6\xd5\xb8\xea\xae\xc6\xa1"
    "C              ";
// "被登記內部 Web 網頁" + 13 blanks
inline constexpr char kRestoreNoRecord[] =
    "\xb3Q\xb5n\xb0O\xa4\xba\xb3\xa1 Web \xba\xf4\xad\xb6             ";
// "無法寫入手勢資料檔案。": shown instead of a success message when the data file could not be
// written
inline constexpr char kSaveFailed[] =
    "\xb5L\xaak\xbcg\xa4J\xa4\xe2\xb6\xd5\xb8\xea\xae\xc6\xc0\xc9\xae\xd7\xa1"
    "C";
// "無法讀取手勢資料檔案。": shown by restore instead of the no-snapshot message when the data file
// could not be read
inline constexpr char kLoadFailed[] =
    "\xb5L\xaak\xc5\xaa\xa8\xfa\xa4\xe2\xb6\xd5\xb8\xea\xae\xc6\xc0\xc9\xae\xd7\xa1"
    "C";
// "手勢資料檔案已損壞，已保存為 % s。": shown once, before anything else, by the first command
// after a load or a save that found the data file damaged and kept it, with the backup's file
// name ("Entrywarden.dat.bak", "Entrywarden.dat.bak.1") in place of "% s"
inline constexpr char kDamagedFileKeptFormat[] =
    "\xa4\xe2\xb6\xd5\xb8\xea\xae\xc6\xc0\xc9\xae\xd7\xa4w\xb7l\xc3"
    "a\xa1"
    "A\xa4w\xabO\xa6s\xac\xb0 % s\xa1"
    "C";
// "手勢資料檔案已損壞，無法保存備份。": as above, when no backup could be made
inline constexpr char kDamagedFileNotKept[] =
    "\xa4\xe2\xb6\xd5\xb8\xea\xae\xc6\xc0\xc9\xae\xd7\xa4w\xb7l\xc3"
    "a\xa1"
    "A\xb5L\xaak\xabO\xa6s\xb3\xc6\xa5\xf7\xa1"
    "C";
// "寫上手勢" + 6 blanks (button 1, restore)
inline constexpr char kButtonRestore[] = "\xbcg\xa4W\xa4\xe2\xb6\xd5      ";
// "取得手勢" + 6 blanks (button 2, capture)
inline constexpr char kButtonCapture[] = "\xa8\xfa\xb1o\xa4\xe2\xb6\xd5      ";
// "寫上手勢 (&W)" + 5 blanks
inline constexpr char kMenuRestore[] = "\xbcg\xa4W\xa4\xe2\xb6\xd5 (&W)     ";
// "取得手勢 (&G)" + 4 blanks
inline constexpr char kMenuCapture[] = "\xa8\xfa\xb1o\xa4\xe2\xb6\xd5 (&G)    ";
// "通過全部資料 (&I)" + 3 blanks
inline constexpr char kMenuClear[] = "\xb3q\xb9L\xa5\xfe\xb3\xa1\xb8\xea\xae\xc6 (&I)   ";
// "版本訊息 (&A)..."
inline constexpr char kMenuAbout[] = "\xaa\xa9\xa5\xbb\xb0T\xae\xa7 (&A)...";
// "你要通過全部的手勢資料嗎 ?" + 13 blanks
inline constexpr char kClearQuestion[] =
    "\xa7"
    "A\xadn\xb3q\xb9L\xa5\xfe\xb3\xa1\xaa\xba\xa4\xe2\xb6\xd5\xb8\xea\xae\xc6\xb6\xdc \x3f         "
    "    ";
// "已通過" + 8 blanks
inline constexpr char kClearDone[] = "\xa4w\xb3q\xb9L        ";
// The About message: two lines, plain ASCII.
inline constexpr char kAbout[] =
    "Entrywarden Plugin Version 1.00\nCopyright (C) 2026 the Entrywarden developers";
// The window name of the panel.
inline constexpr char kPanelWindowName[] = "EntrywardenWindow";

}  // namespace ew::commands::texts
