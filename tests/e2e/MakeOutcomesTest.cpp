// What Make says and writes for names and URLs out of the ordinary.
#include "tests/e2e/TavoFixture.h"

using namespace e2e;

namespace {

class MakeOutcomesTest : public TavoFixture {};

// Each of the eight characters a file name may not hold.
class ForbiddenCharacterTest : public TavoFixture, public ::testing::WithParamInterface<wchar_t> {};

TEST_P(ForbiddenCharacterTest, ShowsTheErrorBoxAndWritesNothing) {
  Start();
  const std::wstring name = std::wstring(L"a") + GetParam() + L"b";
  TypeFields(name, L"http://example.com/");
  const DialogView box = Make();
  EXPECT_EQ(box.title, L"Tavo");
  EXPECT_EQ(box.text, kForbiddenName);
  EXPECT_STREQ(Name(WaitForBoxIcon(box.window)), Name(BoxIcon::Error));
  EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
  tavo->Answer(box.window, IDOK);
  EXPECT_TRUE(tavo->NoDialogOpen()) << "no result dialog follows";
  EXPECT_TRUE(FolderEntries(place.path()).empty());
  EXPECT_EQ(tavo->Text(IDC_EDIT_NAME), name) << "the name stays for correction";
}

INSTANTIATE_TEST_SUITE_P(EachCharacter, ForbiddenCharacterTest,
                         ::testing::Values(L'\\', L'/', L':', L'*', L'?', L'<', L'>', L'|'));

// Names that Windows takes for a device, which would swallow the bytes.
class DeviceNameTest : public TavoFixture, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(DeviceNameTest, SaysNotWrittenAndWritesNothing) {
  Start();
  TypeFields(GetParam(), L"http://example.com/");
  ExpectResultAndClose(Make(), place.path() + L"\\" + GetParam() + kNotMade);
  EXPECT_TRUE(tavo->NoDialogOpen());
  EXPECT_TRUE(FolderEntries(place.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceNameTest, ::testing::Values(L"NUL", L"con", L"COM1", L"lpt9", L"nul.txt"));

TEST_F(MakeOutcomesTest, MakingTwiceAsksAndYesRewritesWithTheCurrentUrl) {
  Start();
  TypeFields(L"二度", L"http://first/");
  ExpectResultAndClose(Make(), place.path() + L"\\二度" + kMade);
  tavo->SetText(IDC_EDIT_URL, L"http://second/");

  const DialogView question = Make();
  EXPECT_EQ(question.title, L"Tavo");
  EXPECT_EQ(question.text, place.path() + L"\\二度.url" + kExists);
  EXPECT_STREQ(Name(WaitForBoxIcon(question.window)), Name(BoxIcon::Warning));
  EXPECT_EQ(question.buttons, (std::vector<int>{IDYES, IDNO}));
  tavo->Answer(question.window, IDYES);

  const HWND result = tavo->WaitForDialog();
  ASSERT_NE(result, nullptr);
  ExpectResultAndClose(ReadDialog(result), place.path() + L"\\二度" + kMade);
  EXPECT_EQ(ReadFileBytes(place / L"二度.url"), ShortcutBytes(L"http://second/"));
  EXPECT_EQ(FolderEntries(place.path()).size(), 1u);
}

TEST_F(MakeOutcomesTest, NoLeavesTheFileAsItWasAndShowsNothingMore) {
  const std::string before = ShortcutBytes(L"http://kept/");
  WriteFileBytes(place / L"残す.url", before);
  Start();
  TypeFields(L"残す", L"http://other/");
  const DialogView question = Make();
  EXPECT_EQ(question.text, place.path() + L"\\残す.url" + kExists);
  tavo->Answer(question.window, IDNO);
  // The question was the last box: Make is taken again only once it is gone.
  EXPECT_TRUE(tavo->NoDialogOpen());
  tavo->PressAccessKey(L'N');
  ASSERT_TRUE(WaitUntil([&] { return tavo->FocusedControl() == tavo->Control(IDC_EDIT_NAME); }));
  EXPECT_TRUE(tavo->NoDialogOpen());
  EXPECT_EQ(ReadFileBytes(place / L"残す.url"), before);
  EXPECT_EQ(FolderEntries(place.path()).size(), 1u);
}

TEST_F(MakeOutcomesTest, ANameWithAnAmpersandReadsAsTyped) {
  WriteFileBytes(place / L"A&B.url", ShortcutBytes(L"http://old/"));
  Start();
  TypeFields(L"A&B", L"http://new/");
  const DialogView question = Make();
  EXPECT_EQ(question.text, place.path() + L"\\A&B.url" + kExists);
  EXPECT_TRUE(ShowsTextLiterally(question.window));
  tavo->Answer(question.window, IDYES);
  const HWND result = tavo->WaitForDialog();
  ASSERT_NE(result, nullptr);
  ExpectResultAndClose(ReadDialog(result), place.path() + L"\\A&B" + kMade);
  EXPECT_EQ(ReadFileBytes(place / L"A&B.url"), ShortcutBytes(L"http://new/"));
}

TEST_F(MakeOutcomesTest, AUrlWithALineBreakIsWrittenUpToTheBreak) {
  Start();
  TypeInto(L'N', IDC_EDIT_NAME, L"改行");
  // As the clipboard or a drop would put it there.
  tavo->SetText(IDC_EDIT_URL, L"http://a/\r\nIconFile=\\\\evil\\x.ico");
  ASSERT_TRUE(WaitUntil([&] { return tavo->IsEnabled(IDC_BUTTON_MAKE); }));
  ExpectResultAndClose(Make(), place.path() + L"\\改行" + kMade);
  EXPECT_EQ(ReadFileBytes(place / L"改行.url"), ShortcutBytes(L"http://a/"));
}

TEST_F(MakeOutcomesTest, AFileHeldOpenByAnotherProgramIsNotWritten) {
  const std::string before = ShortcutBytes(L"http://held/");
  WriteFileBytes(place / L"使用中.url", before);
  Start();
  TypeFields(L"使用中", L"http://other/");
  {
    // This test program is the other program.
    const HANDLE held = CreateFileW((place / L"使用中.url").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const DialogView question = Make();
    EXPECT_EQ(question.text, place.path() + L"\\使用中.url" + kExists);
    tavo->Answer(question.window, IDYES);
    const HWND result = tavo->WaitForDialog();
    EXPECT_NE(result, nullptr);
    if (result) ExpectResultAndClose(ReadDialog(result), place.path() + L"\\使用中" + kNotMade);
    CloseHandle(held);
  }
  EXPECT_EQ(ReadFileBytes(place / L"使用中.url"), before);
  EXPECT_EQ(FolderEntries(place.path()).size(), 1u);
}

TEST_F(MakeOutcomesTest, ANameThatMakesThePathTooLongShowsAnErrorAndTheProgramGoesOn) {
  Start();
  // The longest name that can be typed: the path passes 260 characters, and
  // the name itself the length a file name may have.
  const std::wstring name(256, L'x');
  TypeFields(name, L"http://example.com/");
  ASSERT_GT((place / name).size() + 4, 260u);
  ExpectErrorBoxAndClose(Make());
  EXPECT_TRUE(FolderEntries(place.path()).empty());
  ExpectMakeStillWorks();
}

}  // namespace
