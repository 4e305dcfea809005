// The utility unit: known folders, the per-user data folder, file checks,
// the guarded save and the shell call.
#pragma once

#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "ZEV/IniFile.h"
#include "ZEV/Placement.h"
#include "ZEV/TextEncoding.h"
#include "ZEV/TextRules.h"

// The per-user data folder in folder form; empty until PrepareAppDataFolder.
extern std::wstring AppDataDir;

// Value names under HKCU\...\Explorer\Shell Folders.
extern const std::array<const wchar_t*, 11> ShellFolderNames;
// CSIDL numbers of the shell's special folders.
extern const std::array<int, 6> SpecialFolderIds;

// The folder named ShellFolderNames[index] with "\" appended; empty when the key
// does not open. Throws Win32Error for a value that is not a string.
std::wstring GetShellFolderPath(BYTE index);
// The special folder SpecialFolderIds[index], without a final "\"; empty on failure.
std::wstring GetSpecialFolderPath(BYTE index);
// Makes <roaming app data>\ZEV Project\<appName> and sets AppDataDir.
bool PrepareAppDataFolder(const std::wstring& appName);

// False for an empty path or a drive letter whose drive does not answer.
bool IsDriveReady(const std::wstring& path);
bool FileExists(const std::wstring& path);
bool FileExistsOnReadyDrive(const std::wstring& path);
// The folder that holds the running executable, without a final "\".
std::wstring ExecutableFolder();

// Text from bytes in the system's ANSI code page, and back. Throw Win32Error.
std::wstring AnsiToText(const std::string& bytes);
std::string TextToAnsi(const std::wstring& text);
// Like EncodeUnicodeLines, and the system's ANSI code page for Ansi.
std::string EncodeLines(const std::vector<std::wstring>& lines, TextEncoding encoding);
// Writes bytes beside path and then puts them in its place in one step, so a
// failed write leaves any existing file as it was. Throws Win32Error.
void WriteFileReplacing(const std::wstring& path, const std::string& bytes);
// Refuses (false) when a file exists at path but cannot be opened exclusively;
// otherwise writes the lines. Then makes the executable's folder current.
// Throws Win32Error when the file cannot be written.
bool SaveStringsGuarded(const std::vector<std::wstring>& lines, const std::wstring& path, TextEncoding encoding);

// The shell's default verb on file; failures are not reported.
void ShellOpen(HWND owner, const std::wstring& file, const std::wstring& parameters, const std::wstring& directory,
               int showCommand);

// Foreground window and caption.

// Brings window to the front even where the system's foreground lock would
// refuse: through the foreground thread's input, else with the lock timeout
// at 0 for the moment. True when window is the foreground window afterwards.
bool ForceForegroundWindow(HWND window);
// The first window below window in the stacking order whose style has
// WS_VISIBLE and that the window manager does not cloak; null below the last.
// window itself is never the answer.
HWND NextVisibleWindow(HWND window);
// The caption of a visible window: at most 259 characters, cut at its first
// NUL and without trailing characters of code 32 or below. Empty for null, a
// hidden window or an empty caption.
std::wstring ReadWindowCaption(HWND window);

// Settings files, read and written whole (IniFile.h holds the rules).
// Conversion between text and the system's ANSI code page.
AnsiConversion SystemAnsiConversion();
// The file's content; a file (or folder) that does not exist reads as empty.
// Throws Win32Error when the file exists but cannot be read.
IniFile ReadIniFile(const std::wstring& path);
// Writes the whole file through WriteFileReplacing. Throws Win32Error.
void WriteIniFile(const std::wstring& path, const IniFile& file);

// Window placement: keeping a top-level window on some monitor.
// The outer rectangle as left, top, width and height; false when it cannot be
// read or the window is parked at the minimized placement (-32000, -32000).
bool GetWindowBounds(HWND window, int& left, int& top, int& width, int& height);
// True when neither corner nor the centre of the rectangle is on a monitor.
bool IsOffAllMonitors(int left, int top, int width, int height);
// The taskbar's rectangle and the edge it is docked at (TaskbarEdge codes).
int GetTaskbarEdge(RECT& taskbar);
// Centres the window between the screen origin and the primary work area's
// right and bottom edges (a bottom or right taskbar included). A window whose
// bounds are not available stays where it is.
void CenterWindowOnScreen(HWND window);
// Centres a window that is not maximized when it lies off every monitor or its
// bounds are not available.
void CenterIfOffScreen(HWND window);
