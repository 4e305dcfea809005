// Open place: the shell's file browser shows the creation place.
#include "tests/e2e/TavoFixture.h"

using namespace e2e;

namespace {

class OpenPlaceTest : public TavoFixture {};

TEST_F(OpenPlaceTest, AltOOpensTheShellsBrowserOnThePlace) {
  Start();
  const std::wstring folderName = place.path().substr(place.path().find_last_of(L'\\') + 1);
  tavo->BringToFront();
  tavo->PressAccessKey(L'O');
  // Wine's shell shows a folder in explorer.exe, titled with the folder's name.
  const HWND browser = WaitForTopLevelWindow([&](HWND window) {
    const DWORD process = WindowProcess(window);
    return process != tavo->id() && process != GetCurrentProcessId() && WindowText(window) == folderName;
  });
  ASSERT_NE(browser, nullptr) << "no window shows " << std::string(folderName.begin(), folderName.end());
  EXPECT_TRUE(tavo->NoDialogOpen());
  EXPECT_TRUE(tavo->Running());
  PostMessageW(browser, WM_CLOSE, 0, 0);
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(browser); }));
}

}  // namespace
