// Known folders and the per-user data folder.
#pragma once

#include <windows.h>

#include <array>
#include <string>

// The per-user data folder in folder form; empty until PrepareAppDataFolder.
extern std::wstring AppDataDir;

// Value names under HKCU\...\Explorer\Shell Folders.
extern const std::array<const wchar_t*, 11> ShellFolderNames;
// CSIDL numbers of the shell's special folders.
extern const std::array<int, 6> SpecialFolderIds;

// The entries of the tables above that the program asks for.
inline constexpr BYTE kFavoritesShellFolder = 1;  // "Favorites"
inline constexpr BYTE kRoamingAppDataFolder = 1;  // CSIDL_APPDATA

// The folder named ShellFolderNames[index] with "\" appended; empty when the key
// does not open. Throws Win32Error for a value that is not a string.
std::wstring GetShellFolderPath(BYTE index);
// The special folder SpecialFolderIds[index], without a final "\"; empty on failure.
std::wstring GetSpecialFolderPath(BYTE index);
// Makes <roaming app data>\ZEV Project\<appName> and sets AppDataDir.
bool PrepareAppDataFolder(const std::wstring& appName);
