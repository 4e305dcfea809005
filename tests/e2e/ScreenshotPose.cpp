// Not a test: poses Tavo for scripts/screenshot.sh. Starts the Tavo.exe
// beside it with a name and a URL in its fields and a creation place as a
// user would have it, prints the window's frame (left top width height) and
// closes the program when a line arrives on its input.
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "app/ControlIds.h"
#include "tests/e2e/Driver.h"

using namespace e2e;

int wmain() {
  const std::wstring favorites = L"C:\\Users\\ユーザー\\Favorites";
  CreateDirectoryW(L"C:\\Users\\ユーザー", nullptr);
  CreateDirectoryW(favorites.c_str(), nullptr);
  SetFavorites(favorites);

  TavoProcess tavo;
  const HWND main = tavo.WaitForMainWindow();
  if (!main) return 1;
  tavo.SetText(IDC_EDIT_NAME, L"サンプルのページ");
  tavo.SetText(IDC_EDIT_URL, L"https://www.example.com/");
  tavo.BringToFront();
  if (!WaitUntil([&] { return tavo.IsEnabled(IDC_BUTTON_MAKE); })) return 1;
  RedrawWindow(main, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW | RDW_FRAME);

  RECT frame{};
  GetWindowRect(main, &frame);
  std::printf("%ld %ld %ld %ld\n", frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top);
  std::fflush(stdout);
  std::string line;
  std::getline(std::cin, line);
  SetFavorites(L"");
  return 0;
}
