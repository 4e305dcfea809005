// The monitors of the X server the two-monitor tests run on: their layout is
// changed with xrandr, and read back as a newly started program sees it.
#pragma once

#include <windows.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/Driver.h"
#include "tests/e2e/Screen.h"
#include "tests/e2e/UnixShell.h"

namespace e2e {

struct Monitor {
  RECT area;
  RECT work;
  bool primary;
};

// Monitor layouts on the X server's two outputs, DUMMY0 (1024x768, always the
// primary) and DUMMY1 (1280x1024), as xrandr sets them and as Windows programs
// then see them: the primary monitor at 0,0.
struct Layout {
  const char* name;
  const char* xrandr;
  std::vector<RECT> areas;  // the primary first
};

inline const Layout kSecondOnTheRight{
    "second monitor right of the primary",
    "--output DUMMY0 --primary --mode 1024x768 --pos 0x0 --output DUMMY1 --mode 1280x1024 --pos 1024x0",
    {{0, 0, 1024, 768}, {1024, 0, 2304, 1024}}};
// X has no negative positions: the second output at 0,0 and the primary right of it.
inline const Layout kSecondOnTheLeft{
    "second monitor left of the primary",
    "--output DUMMY1 --mode 1280x1024 --pos 0x0 --output DUMMY0 --primary --mode 1024x768 --pos 1280x0",
    {{0, 0, 1024, 768}, {-1280, 0, 0, 1024}}};
// The bigger monitor's bottom edge in line with the primary's: its top lies
// above the primary's, at a negative y.
inline const Layout kSecondBottomAligned{
    "second monitor right of the primary, bottom edges in line",
    "--output DUMMY0 --primary --mode 1024x768 --pos 0x256 --output DUMMY1 --mode 1280x1024 --pos 1024x0",
    {{0, 0, 1024, 768}, {1024, -256, 2304, 768}}};
inline const Layout kPrimaryAlone{"second monitor unplugged",
                                  "--output DUMMY1 --off --output DUMMY0 --primary --mode 1024x768 --pos 0x0",
                                  {{0, 0, 1024, 768}}};

inline std::string Describe(const std::vector<Monitor>& monitors) {
  std::string text;
  for (const Monitor& m : monitors) {
    text += '[';
    text += Describe(m.area);
    text += m.primary ? ", primary] " : "] ";
  }
  return text.empty() ? "no monitor" : text;
}

inline bool Contains(const RECT& area, POINT point) {
  return point.x >= area.left && point.x < area.right && point.y >= area.top && point.y < area.bottom;
}

namespace monitors_detail {

// Runs a program and returns what it wrote to its standard output once it
// has ended; empty when it could not be started or did not end in time.
inline std::string OutputOf(const std::wstring& program) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return {};
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"" + program + L"\"";
  const bool started = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                      nullptr, nullptr, &startup, &process);
  CloseHandle(writeEnd);
  std::string output;
  if (started) {
    char buffer[512];
    DWORD got = 0;
    while (ReadFile(readEnd, buffer, sizeof(buffer), &got, nullptr) && got > 0) output.append(buffer, got);
    const bool ended = WaitForSingleObject(process.hProcess, 10000) == WAIT_OBJECT_0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (!ended) output.clear();
  }
  CloseHandle(readEnd);
  return output;
}

// True when seen has the layout's monitors, the first of them the primary.
inline bool Shows(const std::vector<Monitor>& seen, const Layout& layout) {
  if (seen.size() != layout.areas.size()) return false;
  for (size_t i = 0; i < layout.areas.size(); ++i) {
    const bool found = std::any_of(seen.begin(), seen.end(), [&](const Monitor& m) {
      return EqualRect(&m.area, &layout.areas[i]) && m.primary == (i == 0);
    });
    if (!found) return false;
  }
  return true;
}

}  // namespace monitors_detail

// The monitors as a program started now sees them (monitor_list.exe beside
// the tests).
inline std::vector<Monitor> MonitorsOfANewProgram() {
  std::istringstream lines(monitors_detail::OutputOf(ProgramFolder() + L"\\monitor_list.exe"));
  std::vector<Monitor> monitors;
  Monitor m{};
  int primary = 0;
  while (lines >> m.area.left >> m.area.top >> m.area.right >> m.area.bottom >> m.work.left >> m.work.top >>
         m.work.right >> m.work.bottom >> primary) {
    m.primary = primary != 0;
    monitors.push_back(m);
  }
  return monitors;
}

// Arranges the X server's outputs as layout has them, then waits until a newly
// started program sees that layout. False when it did not within the timeout.
inline bool Arrange(const Layout& layout, std::vector<Monitor>& seen) {
  // The query after the change makes the server probe its outputs: only then
  // does Wine take the new layout in.
  if (!StartUnixShell(std::string("xrandr ") + layout.xrandr + " && xrandr >/dev/null")) return false;
  return WaitUntil([&] { return monitors_detail::Shows(seen = MonitorsOfANewProgram(), layout); }, 20s);
}

// The monitor that holds point, as monitors lists them; none when no monitor does.
inline const Monitor* MonitorAt(const std::vector<Monitor>& monitors, POINT point) {
  for (const Monitor& m : monitors)
    if (Contains(m.area, point)) return &m;
  return nullptr;
}

}  // namespace e2e
