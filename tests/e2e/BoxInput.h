// A user at one of Tavo's boxes: brings it to the front, presses keys on it,
// uses its close box, and reads what it left on the clipboard.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "tests/e2e/Driver.h"
#include "tests/e2e/RunSettings.h"

namespace e2e {

// Keys held together, pressed in order and let go in reverse: {VK_MENU, 'Y'} is Alt+Y.
using Keys = std::vector<WORD>;

inline void Press(const Keys& chord) {
  std::vector<INPUT> inputs;
  for (const WORD key : chord) {
    INPUT down{};
    down.type = INPUT_KEYBOARD;
    down.ki.wVk = key;
    inputs.push_back(down);
  }
  for (auto key = chord.rbegin(); key != chord.rend(); ++key) {
    INPUT up{};
    up.type = INPUT_KEYBOARD;
    up.ki.wVk = *key;
    up.ki.dwFlags = KEYEVENTF_KEYUP;
    inputs.push_back(up);
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

inline void PressInTurn(const std::vector<Keys>& chords) {
  for (const auto& chord : chords) Press(chord);
}

// The window that has the keyboard focus in the box's thread.
inline HWND FocusIn(HWND box) {
  GUITHREADINFO gui{};
  gui.cbSize = sizeof(gui);
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(box, nullptr), &gui)) return nullptr;
  return gui.hwndFocus;
}

// Brings the box to the front, as a click on it would, and waits until one of
// its controls has the focus, so that keys go to it.
inline bool FocusBox(HWND box) {
  SetForegroundWindow(box);
  return WaitUntil([&] { return GetForegroundWindow() == box && IsChild(box, FocusIn(box)); }, 5s);
}

// Uses the box's close box: finds it where a user would click it, then gives
// the box what that click gives a window, WM_SYSCOMMAND with SC_CLOSE. A real
// click is not used: under Wine a click injected from another process now and
// then leaves the close box tracking a release it never hears (seen 1 in 15
// runs, and in the 32-bit run), with the box deaf to every key after it.
// False when the box has no close box.
inline bool UseCloseBox(HWND box) {
  if (!FocusBox(box)) return false;
  RECT frame{};
  GetWindowRect(box, &frame);
  const int captionMiddle = frame.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
  for (int x = frame.right - 1; x > frame.left; --x) {
    DWORD_PTR hit = 0;
    SendMessageTimeoutW(box, WM_NCHITTEST, 0, MAKELPARAM(x, captionMiddle), SMTO_NORMAL,
                        static_cast<UINT>(Stretched(5s).count()), &hit);
    if (hit != HTCLOSE) continue;
    return PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, MAKELPARAM(x, captionMiddle)) != FALSE;
  }
  return false;
}

// The Unicode text on the clipboard; empty when there is none.
inline std::wstring ClipboardText() {
  if (!OpenClipboard(nullptr)) return L"";
  std::wstring text;
  if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
      text.assign(chars, wcsnlen(chars, GlobalSize(data) / sizeof(wchar_t)));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return text;
}

// The plain-text form of a box titled "Tavo", as Ctrl+C copies it; buttons
// as they read, each followed by three spaces.
inline std::wstring CopiedBox(const std::wstring& text, const std::wstring& buttons) {
  const std::wstring line = L"---------------------------\r\n";
  return line + L"Tavo\r\n" + line + text + L"\r\n" + line + buttons + L"\r\n" + line;
}

// Presses keys (a copy key) and waits until the clipboard has changed and
// holds expected; copied is what it held last. The keys are taken after any
// pressed before them, so a box that copies was still open after those.
inline bool WaitForCopy(const Keys& keys, const std::wstring& expected, std::wstring& copied) {
  const DWORD before = GetClipboardSequenceNumber();
  Press(keys);
  // Not opened until the box has put its text there: a clipboard held open
  // here would make the box's copy fail.
  return WaitUntil(
      [&] {
        return GetClipboardSequenceNumber() != before && IsClipboardFormatAvailable(CF_UNICODETEXT) &&
               (copied = ClipboardText()) == expected;
      },
      5s);
}

}  // namespace e2e
