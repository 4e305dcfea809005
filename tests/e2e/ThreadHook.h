// A hook procedure of a test library beside the tests (refuse_control.dll,
// file_calls.dll, box_hooks.dll) set on a thread of Tavo; the hook is
// removed and the library freed again when it goes out of scope.
#pragma once

#include <windows.h>

#include <string>

#include "ZEV/Handles_win.h"
#include "tests/common/TestFiles_win.h"

namespace e2e {

class ThreadHook {
 public:
  ThreadHook(const wchar_t* library, int kind, const char* procedure, DWORD thread)
      : library_(LoadLibraryW((testfiles::ProgramFolder() + L"\\" + library).c_str())) {
    const auto hook =
        library_ ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void (*)()>(GetProcAddress(library_.get(), procedure)))
                 : nullptr;
    if (hook) hook_.reset(SetWindowsHookExW(kind, hook, library_.get(), thread));
  }
  bool set() const { return hook_.valid(); }

 private:
  UniqueLibrary library_;
  UniqueHook hook_;  // removed before the library is freed
};

// A hook of box_hooks.dll.
inline ThreadHook BoxHook(int kind, const char* procedure, DWORD thread) {
  return ThreadHook(L"box_hooks.dll", kind, procedure, thread);
}

}  // namespace e2e
