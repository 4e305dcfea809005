// Another program that holds a file open with no sharing, until told to let go.
//   holder.exe PATH READY_EVENT RELEASE_EVENT
// It opens PATH, signals READY_EVENT, and closes the file once RELEASE_EVENT
// is signalled (or after a minute, so a failed test cannot leave it behind).
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  const HANDLE file = CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  const HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]);
  const HANDLE release = OpenEventW(SYNCHRONIZE, FALSE, argv[3]);
  if (!ready || !release) return 4;
  SetEvent(ready);
  const DWORD waited = WaitForSingleObject(release, 60000);
  CloseHandle(file);
  CloseHandle(ready);
  CloseHandle(release);
  return waited == WAIT_OBJECT_0 ? 0 : 5;
}
