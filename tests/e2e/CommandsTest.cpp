// The fields, the enabling rule of Make, Clear, Exit and the tab order, used
// from the keyboard as a user would.
#include <functional>

#include "tests/e2e/TavoFixture.h"

using namespace e2e;

namespace {

class CommandsTest : public TavoFixture {};

TEST_F(CommandsTest, OneSpaceInEachFieldEnablesMakeAndEmptyingEitherDisablesIt) {
  Start();
  EXPECT_FALSE(tavo->IsEnabled(IDC_BUTTON_MAKE));
  const struct {
    const char* what;
    wchar_t accessKey;
    int editId;
    std::function<void()> edit;
    std::wstring nameAfter, urlAfter;
    bool enabled;
  } steps[] = {
      {"a space in the name", L'N', IDC_EDIT_NAME, [&] { tavo->Type(L" "); }, L" ", L"", false},
      {"a space in the URL", L'U', IDC_EDIT_URL, [&] { tavo->Type(L" "); }, L" ", L" ", true},
      {"the name emptied", L'N', IDC_EDIT_NAME, [&] { tavo->PressKey(VK_BACK); }, L"", L" ", false},
      {"a space in the name again", L'N', IDC_EDIT_NAME, [&] { tavo->Type(L" "); }, L" ", L" ", true},
      {"the URL emptied", L'U', IDC_EDIT_URL, [&] { tavo->PressKey(VK_BACK); }, L" ", L"", false},
  };
  tavo->BringToFront();
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    tavo->PressAccessKey(step.accessKey);
    ASSERT_TRUE(WaitUntil([&] { return tavo->FocusedControl() == tavo->Control(step.editId); }));
    step.edit();
    ASSERT_TRUE(WaitUntil(
        [&] { return tavo->Text(IDC_EDIT_NAME) == step.nameAfter && tavo->Text(IDC_EDIT_URL) == step.urlAfter; }));
    EXPECT_EQ(tavo->IsEnabled(IDC_BUTTON_MAKE), step.enabled);
  }
}

TEST_F(CommandsTest, AltMMakesTheShortcut) {
  Start();
  TypeFields(L"キー", L"http://example.com/key");
  tavo->PressAccessKey(L'M');
  const HWND box = tavo->WaitForDialog();
  ASSERT_NE(box, nullptr);
  ExpectResultAndClose(ReadDialog(box), place.path() + L"\\キー" + kMade);
  EXPECT_EQ(ReadFileBytes(place / L"キー.url"), ShortcutBytes(L"http://example.com/key"));
}

TEST_F(CommandsTest, AltCClearsBothFieldsAndKeepsThePlace) {
  Start();
  const std::wstring caption = tavo->Caption();
  TypeFields(L"名前", L"http://example.com/");
  tavo->PressAccessKey(L'C');
  EXPECT_TRUE(WaitUntil([&] { return tavo->Text(IDC_EDIT_NAME).empty() && tavo->Text(IDC_EDIT_URL).empty(); }));
  EXPECT_FALSE(tavo->IsEnabled(IDC_BUTTON_MAKE));
  EXPECT_EQ(tavo->Caption(), caption);
}

TEST_F(CommandsTest, ClearWithBothFieldsEmptyChangesNothing) {
  Start();
  const std::wstring caption = tavo->Caption();
  tavo->BringToFront();
  tavo->PressAccessKey(L'C');
  // Keys are handled in order: once Alt+N has moved the focus, Alt+C is done.
  tavo->PressAccessKey(L'N');
  ASSERT_TRUE(WaitUntil([&] { return tavo->FocusedControl() == tavo->Control(IDC_EDIT_NAME); }));
  EXPECT_EQ(tavo->Text(IDC_EDIT_NAME), L"");
  EXPECT_EQ(tavo->Text(IDC_EDIT_URL), L"");
  EXPECT_FALSE(tavo->IsEnabled(IDC_BUTTON_MAKE));
  EXPECT_EQ(tavo->Caption(), caption);
  EXPECT_TRUE(tavo->NoDialogOpen());
  EXPECT_TRUE(tavo->Running());
}

TEST_F(CommandsTest, AltXEndsTheProgramWithExitCodeZero) {
  Start();
  TypeFields(L"名前", L"http://example.com/");
  tavo->PressAccessKey(L'X');
  DWORD exitCode = 1234;
  ASSERT_TRUE(tavo->WaitForExit(exitCode));
  EXPECT_EQ(exitCode, 0u);
  EXPECT_TRUE(FolderEntries(place.path()).empty()) << "Exit writes no shortcut";
}

TEST_F(CommandsTest, TabGoesFromPlaceThroughTheButtonsToTheFields) {
  Start();
  // Both fields filled, so that Make takes part in the tab order.
  tavo->SetText(IDC_EDIT_NAME, L"名前");
  tavo->SetText(IDC_EDIT_URL, L"http://example.com/");
  ASSERT_TRUE(WaitUntil([&] { return tavo->IsEnabled(IDC_BUTTON_MAKE); }));
  tavo->BringToFront();
  ASSERT_TRUE(WaitUntil([&] { return tavo->FocusedControl() == tavo->Control(IDC_BUTTON_PLACE); }))
      << "the focus starts on Place";
  const struct {
    const char* name;
    int id;
  } order[] = {{"Make", IDC_BUTTON_MAKE},   {"Exit", IDC_BUTTON_EXIT}, {"Clear", IDC_BTN_CLEAR},
               {"Open place", IDC_BTN_EXP}, {"URL", IDC_EDIT_URL},     {"name", IDC_EDIT_NAME},
               {"Place", IDC_BUTTON_PLACE}};
  for (const auto& next : order) {
    tavo->PressKey(VK_TAB);
    EXPECT_TRUE(WaitUntil([&] { return tavo->FocusedControl() == tavo->Control(next.id); }))
        << "Tab should reach " << next.name << "; the focus is on control " << GetDlgCtrlID(tavo->FocusedControl());
  }
}

}  // namespace
