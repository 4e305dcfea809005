// Start-up, the simple commands and the Make command, driven from outside.
#include <gtest/gtest.h>

#include "app/ControlIds.h"
#include "tests/e2e/Driver.h"

using namespace e2e;

namespace {

const std::wstring kMade = L".urlを\r\n作成しました。";
const std::wstring kNotMade = L".urlを\r\n作成できませんでした。";

std::string ShortcutBytes(const std::wstring& url) {
  return "\xFF\xFE" + Utf16Bytes(L"[InternetShortcut]\r\nURL=" + url + L"\r\n");
}

class TavoTest : public ::testing::Test {
 protected:
  void SetUp() override { SetFavorites(place.path()); }
  void TearDown() override { SetFavorites(L""); }

  // Starts Tavo and waits for its window.
  TavoProcess& Start() {
    tavo = std::make_unique<TavoProcess>();
    EXPECT_NE(tavo->WaitForMainWindow(), nullptr);
    return *tavo;
  }
  // Fills both fields through their access keys and the keyboard.
  void TypeFields(const std::wstring& name, const std::wstring& url) {
    tavo->BringToFront();
    tavo->PressAccessKey(L'N');
    ASSERT_TRUE(WaitUntil([&] { return tavo->FocusedControl() == tavo->Control(IDC_EDIT_NAME); }));
    tavo->Type(name);
    ASSERT_TRUE(WaitUntil([&] { return tavo->Text(IDC_EDIT_NAME) == name; }));
    tavo->PressAccessKey(L'U');
    ASSERT_TRUE(WaitUntil([&] { return tavo->FocusedControl() == tavo->Control(IDC_EDIT_URL); }));
    tavo->Type(url);
    ASSERT_TRUE(WaitUntil([&] { return tavo->Text(IDC_EDIT_URL) == url; }));
  }
  // Presses Make and returns the box it opens.
  DialogView Make() {
    tavo->Click(IDC_BUTTON_MAKE);
    const HWND box = tavo->WaitForDialog();
    EXPECT_NE(box, nullptr) << "no box after Make";
    return ReadDialog(box);
  }

  TestFolder place;
  std::unique_ptr<TavoProcess> tavo;
};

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
  tavo->Answer(box.window, IDOK);
  EXPECT_EQ(ReadFileBytes(place / L"例のリンク.url"), ShortcutBytes(L"https://example.com/a?b=c"));
  EXPECT_EQ(FolderEntries(place.path()).size(), 1u) << "nothing but the shortcut is left behind";
}

}  // namespace
