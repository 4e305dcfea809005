#include "ZEV/Win32Error.h"

#include "ZEV/Handles_win.h"

std::wstring SystemMessage(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  UniqueLocal owner(buffer);
  std::wstring text;
  if (length) {
    text.assign(buffer, length);
  } else {
    wchar_t number[32];
    wsprintfW(number, L"Error %lu", static_cast<unsigned long>(code));
    text = number;
  }
  text.erase(text.find_last_not_of(L"\r\n ") + 1);
  return text;
}

Win32Error::Win32Error(DWORD code, std::wstring context) : code_(code), message_(SystemMessage(code)) {
  if (!context.empty()) message_ += L"\r\n" + context;
}

void ThrowLastErrorIf(bool failed, const std::wstring& context) {
  if (failed) throw Win32Error(GetLastError(), context);
}
