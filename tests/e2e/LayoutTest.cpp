// The window's layout as placed on the screen, at 96 and 144 dots per inch.
#include <gtest/gtest.h>

#include "app/ControlIds.h"
#include "app/Layout.h"
#include "tests/e2e/Driver.h"

using namespace e2e;

namespace {

// Sets the display DPI that Wine gives to programs started from now on.
class DisplayDpi {
 public:
  explicit DisplayDpi(DWORD dpi) {
    Set(HKEY_CURRENT_USER, L"Control Panel\\Desktop", dpi);
    Set(HKEY_CURRENT_CONFIG, L"Software\\Fonts", dpi);
  }
  ~DisplayDpi() {
    Set(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 96);
    Set(HKEY_CURRENT_CONFIG, L"Software\\Fonts", 96);
  }

 private:
  static void Set(HKEY root, const wchar_t* path, DWORD dpi) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegSetValueExW(key, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
    RegCloseKey(key);
  }
};

// A control's rectangle relative to the main window's client area.
RECT ClientRectOf(HWND main, HWND control) {
  RECT r;
  GetWindowRect(control, &r);
  MapWindowPoints(HWND_DESKTOP, main, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

void ExpectLayoutAt(int dpi) {
  TestFolder place;
  const FavoritesGuard favorites(place.path());
  TavoProcess tavo;
  ASSERT_NE(tavo.WaitForMainWindow(), nullptr);
  RECT client;
  GetClientRect(tavo.main(), &client);
  EXPECT_EQ(client.right, ScaleForDpi(kClientWidth, dpi));
  EXPECT_EQ(client.bottom, ScaleForDpi(kClientHeight, dpi));

  // Panel children are placed relative to the panel, which sits at the origin.
  for (const auto& entry : kMainLayout) {
    const Bounds expected = ScaleForDpi(entry.bounds, dpi);
    const RECT r = ClientRectOf(tavo.main(), tavo.Control(entry.id));
    EXPECT_EQ(r.left, expected.left) << entry.id;
    EXPECT_EQ(r.top, expected.top) << entry.id;
    EXPECT_EQ(r.right - r.left, expected.width) << entry.id;
    EXPECT_EQ(r.bottom - r.top, expected.height) << entry.id;
  }
}

TEST(Layout, ControlsSitWhereTheLayoutPutsThemAt96Dpi) { ExpectLayoutAt(96); }

TEST(Layout, EverythingScalesAt144Dpi) {
  DisplayDpi large(144);
  ExpectLayoutAt(144);
}

TEST(Layout, TypingStopsAt256Characters) {
  TestFolder place;
  const FavoritesGuard favorites(place.path());
  TavoProcess tavo;
  ASSERT_NE(tavo.WaitForMainWindow(), nullptr);
  tavo.BringToFront();
  tavo.PressAccessKey(L'N');
  ASSERT_TRUE(WaitUntil([&] { return tavo.FocusedControl() == tavo.Control(IDC_EDIT_NAME); }));
  tavo.Type(std::wstring(300, L'a'));
  // Keys are taken in order: once the focus has moved on, every letter is through.
  tavo.PressAccessKey(L'U');
  ASSERT_TRUE(WaitUntil([&] { return tavo.FocusedControl() == tavo.Control(IDC_EDIT_URL); }));
  EXPECT_EQ(tavo.Text(IDC_EDIT_NAME), std::wstring(256, L'a'));
}

}  // namespace
