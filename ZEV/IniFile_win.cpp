#include "ZEV/Handles_win.h"
#include "ZEV/Win32Error.h"
#include "ZEV/ZEV.h"

namespace {

std::wstring AnsiToText(const std::string& bytes) {
  if (bytes.empty()) return {};
  const int size = MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  ThrowLastErrorIf(size == 0);
  std::wstring text(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), size);
  return text;
}

std::string TextToAnsi(const std::wstring& text) {
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  ThrowLastErrorIf(size == 0);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
  return bytes;
}

}  // namespace

AnsiConversion SystemAnsiConversion() { return {AnsiToText, TextToAnsi}; }

IniFile ReadIniFile(const std::wstring& path) {
  UniqueFile file(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return IniFile(SystemAnsiConversion());
    throw Win32Error(error, path);
  }
  std::string bytes;
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    ThrowLastErrorIf(!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr), path);
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  return IniFile(bytes, SystemAnsiConversion());
}

void WriteIniFile(const std::wstring& path, const IniFile& file) { WriteFileReplacing(path, file.Serialize()); }
