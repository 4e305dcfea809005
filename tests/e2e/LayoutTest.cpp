// The window's layout as placed on the screen, at 96 and 144 dots per inch,
// and kept exact when the window's scale changes as Windows changes it.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/ControlIds.h"
#include "app/Layout.h"
#include "tests/e2e/Driver.h"
#include "tests/e2e/MainLayout.h"
#include "tests/e2e/Screen.h"
#include "tests/e2e/ThreadHook.h"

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

void ExpectLayoutAt(int dpi) {
  TestFolder place;
  const FavoritesGuard favorites(place.path());
  TavoProcess tavo;
  ASSERT_NE(tavo.WaitForMainWindow(), nullptr);
  ExpectMainLayoutAt(tavo, dpi);
}

TEST(Layout, ControlsSitWhereTheLayoutPutsThemAt96Dpi) { ExpectLayoutAt(96); }

TEST(Layout, EverythingScalesAt144Dpi) {
  DisplayDpi large(144);
  ExpectLayoutAt(144);
}

// Moved to a monitor of another scale, Windows first asks the window its size
// there (WM_GETDPISCALEDSIZE, from Windows 10 1703 on) and then tells it the
// new scale with a suggested rectangle of that size, or of its frame scaled
// linearly where it asked none (WM_DPICHANGED); Microsoft's
// "WM_GETDPISCALEDSIZE message" and "WM_DPICHANGED message". A caption and a
// frame do not scale linearly, so only the layout's own size keeps its client
// area. Wine sends neither message: box_hooks.dll hands them to Tavo as
// Windows does, one scale after the other, and the window must then hold the
// layout at each, where the system suggests; also on Windows 8.1, which has
// neither the size question nor Windows 10's scaling calls (box_hooks.dll
// makes Tavo's lookups of them fail). (At 192 DPI the window is wider than
// this 1024-pixel screen, and the system keeps an overlapped window within the
// screen's tracking size: the two-monitor tests take that scale, on a wider
// monitor.)
struct ScalingSystem {
  const char* name;
  bool windows10;  // Windows 10's scaling calls and the size question
};

void PrintTo(const ScalingSystem& s, std::ostream* out) { *out << s.name; }

class LayoutScaleTest : public ::testing::TestWithParam<ScalingSystem> {
 protected:
  void SetUp() override { ClearScalingRefusals(); }
  void TearDown() override { ClearScalingRefusals(); }
};

TEST_P(LayoutScaleTest, StaysExactWhenTheScaleChanges) {
  TestFolder place;
  const FavoritesGuard favorites(place.path());
  TavoProcess tavo(L"", TavoProcess::StartMode::Suspended);
  std::optional<ThreadHook> refuse;
  if (!GetParam().windows10) {
    refuse.emplace(BoxHook(WH_CBT, "RefuseWindows10Scaling", tavo.mainThreadId()));
    ASSERT_TRUE(refuse->set());
  }
  tavo.Resume();
  ASSERT_NE(tavo.WaitForMainWindow(), nullptr);
  const ThreadHook deliver = BoxHook(WH_GETMESSAGE, "DeliverDpiChange", tavo.mainThreadId());
  ASSERT_TRUE(deliver.set());
  const UINT request = RegisterWindowMessageW(GetParam().windows10 ? L"Tavo test: DPI change"
                                                                   : L"Tavo test: DPI change, no size question");
  const struct {
    int dpi;
    POINT corner;
  } changes[] = {{120, {40, 30}}, {144, {20, 10}}, {120, {0, 0}}, {96, {290, 162}}};
  for (const auto& change : changes) {
    SCOPED_TRACE("changed to " + std::to_string(change.dpi) + " DPI");
    PostMessageW(tavo.main(), request, static_cast<WPARAM>(change.dpi), MAKELPARAM(change.corner.x, change.corner.y));
    ASSERT_TRUE(WaitUntil([&] { return HookRecord(tavo.main(), L"DPI") == static_cast<UINT_PTR>(change.dpi); }));
    if (GetParam().windows10) ExpectAnsweredForLayoutAt(tavo.main(), change.dpi);
    ExpectLayoutFontAt(tavo.main(), change.dpi);
    ExpectMainLayoutAt(tavo, change.dpi);
    EXPECT_TRUE(IsAt(tavo.main(), change.corner)) << "not where the system suggests: " << Describe(Frame(tavo.main()));
  }
}

INSTANTIATE_TEST_SUITE_P(Systems, LayoutScaleTest,
                         ::testing::Values(ScalingSystem{"Windows10", true}, ScalingSystem{"Windows81", false}),
                         [](const auto& info) { return std::string(info.param.name); });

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
