// Calls of newer systems, looked up at run time so that the program still
// starts on the oldest system it supports.
#pragma once

#include <windows.h>

// The function name of module (a library the process has loaded), cast to
// Function; null where the system lacks it.
template <typename Function>
Function SystemFunction(HMODULE module, const char* name) {
  return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

template <typename Function>
Function SystemFunction(const wchar_t* module, const char* name) {
  return SystemFunction<Function>(GetModuleHandleW(module), name);
}
