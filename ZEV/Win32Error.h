// A failed Win32 call as an exception: the error code and the system's text.
#pragma once

#include <windows.h>

#include <exception>
#include <string>

class Win32Error : public std::exception {
 public:
  explicit Win32Error(DWORD code, std::wstring context = {});
  DWORD code() const { return code_; }
  // The system's message for the code, then the context (a path, a name) on its own line.
  const std::wstring& message() const { return message_; }
  const char* what() const noexcept override { return "Win32Error"; }

 private:
  DWORD code_;
  std::wstring message_;
};

// Throws Win32Error(GetLastError()) when ok is false.
void ThrowLastErrorIf(bool failed, const std::wstring& context = {});

// The system's text for an error code, without the final line break.
std::wstring SystemMessage(DWORD code);
