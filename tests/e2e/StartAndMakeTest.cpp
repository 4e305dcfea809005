// Start-up, the simple commands and the Make command, driven from outside.
#include "tests/e2e/TavoFixture.h"

using namespace e2e;

namespace {

class TavoTest : public TavoFixture {};

TEST_F(TavoTest, StartsWithFavoritesInTheCaptionAndMakeDisabled) {
  Start();
  EXPECT_EQ(tavo->Caption(), L"Tavo - 作成場所 [" + place.path() + L"]");
  EXPECT_FALSE(tavo->IsEnabled(IDC_BUTTON_MAKE));
  EXPECT_EQ(tavo->Text(IDC_BUTTON_PLACE), L"場所(&P)");
  EXPECT_EQ(tavo->Text(IDC_BTN_EXP), L"場所を開く(&O)");
  EXPECT_EQ(tavo->Text(IDC_BUTTON_MAKE), L"作成(&M)");
  EXPECT_EQ(tavo->Text(IDC_BTN_CLEAR), L"クリア(&C)");
  EXPECT_EQ(tavo->Text(IDC_BUTTON_EXIT), L"終了(&X)");
  EXPECT_EQ(tavo->Text(IDC_GROUPBOX1), L"[名前(&N)]");
  EXPECT_EQ(tavo->Text(IDC_GROUPBOX2), L"[URL(&U)]");
}

TEST_F(TavoTest, MakeWritesTheShortcutAndSaysSo) {
  Start();
  TypeFields(L"例のリンク", L"https://example.com/a?b=c");
  EXPECT_TRUE(tavo->IsEnabled(IDC_BUTTON_MAKE));
  const DialogView box = Make();
  EXPECT_EQ(box.title, L"Tavo");
  EXPECT_EQ(box.text, place.path() + L"\\例のリンク" + kMade);
  EXPECT_FALSE(box.hasIcon);
  EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
  EXPECT_EQ(GetWindow(box.window, GW_OWNER), tavo->main());
  // Centred over the work area of the main window's monitor.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(tavo->main(), MONITOR_DEFAULTTONEAREST), &monitor));
  RECT frame;
  GetWindowRect(box.window, &frame);
  const RECT& work = monitor.rcWork;
  EXPECT_NEAR(frame.left + frame.right, work.left + work.right, 1);
  EXPECT_NEAR(frame.top + frame.bottom, work.top + work.bottom, 1);
  tavo->Answer(box.window, IDOK);
  EXPECT_EQ(ReadFileBytes(place / L"例のリンク.url"), ShortcutBytes(L"https://example.com/a?b=c"));
  EXPECT_EQ(FolderEntries(place.path()).size(), 1u) << "nothing but the shortcut is left behind";
}

}  // namespace
