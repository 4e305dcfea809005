// A creation place or data folder that cannot take a file: what the user sees,
// and that the program goes on.
#include "tests/e2e/LockedFolder.h"
#include "tests/e2e/TavoFixture.h"

using namespace e2e;

namespace {

class PlaceFailuresTest : public TavoFixture {};

TEST_F(PlaceFailuresTest, APlaceDeletedAfterStartGivesAnErrorBoxAndTheProgramGoesOn) {
  Start();
  TypeFields(L"消えた", L"http://example.com/");
  ASSERT_TRUE(RemoveDirectoryW(place.path().c_str()));
  ExpectErrorBoxAndClose(Make());
  EXPECT_FALSE(PathExists(place.path()));
  ASSERT_TRUE(CreateDirectoryW(place.path().c_str(), nullptr));
  ExpectMakeStillWorks();
}

TEST_F(PlaceFailuresTest, AReadOnlyPlaceGivesAnErrorBoxAndKeepsTheExistingShortcut) {
  const std::string before = ShortcutBytes(L"http://kept/");
  WriteFileBytes(place / L"既存.url", before);
  Start();
  {
    LockedFolder lock(place.path());
    ASSERT_TRUE(lock.locked()) << "a read-only bind mount needs root";
    TypeFields(L"既存", L"http://other/");
    const DialogView question = Make();
    EXPECT_EQ(question.text, place.path() + L"\\既存.url" + kExists);
    tavo->Answer(question.window, IDYES);
    const HWND overwrite = tavo->WaitForDialog();
    ASSERT_NE(overwrite, nullptr);
    ExpectErrorBoxAndClose(ReadDialog(overwrite));

    tavo->SetText(IDC_EDIT_NAME, L"新規");
    ExpectErrorBoxAndClose(Make());
    EXPECT_EQ(ReadFileBytes(place / L"既存.url"), before);
    EXPECT_EQ(FolderEntries(place.path()), std::vector<std::wstring>{L"既存.url"});
  }
  ExpectMakeStillWorks();
}

TEST_F(PlaceFailuresTest, WithoutAFavoritesValueTheCaptionShowsNothingBetweenTheBrackets) {
  SetFavorites(L"");
  Start();
  EXPECT_EQ(tavo->Caption(), L"Tavo - 作成場所 []");
}

// The roaming folder's "ZEV Project" made a file, so the data folder cannot be
// made; put back as it was afterwards.
class DataFolderTest : public TavoFixture {
 protected:
  void SetUp() override {
    TavoFixture::SetUp();
    ASSERT_FALSE(RoamingAppData().empty());
    if (PathExists(vendor)) {
      ASSERT_TRUE(MoveFileW(vendor.c_str(), aside.c_str()));
    }
    WriteFileBytes(vendor, "a file, not a folder");
  }
  void TearDown() override {
    TavoFixture::TearDown();
    DeleteFileW(vendor.c_str());
    if (PathExists(aside)) MoveFileW(aside.c_str(), vendor.c_str());
  }
  const std::wstring vendor = RoamingAppData() + L"\\ZEV Project";
  const std::wstring aside = vendor + L".aside";
};

TEST_F(DataFolderTest, WithoutItsDataFolderTheProgramEndsWithoutAWindow) {
  TavoProcess silent;
  bool windowShown = false;
  ASSERT_TRUE(WaitUntil([&] {
    windowShown = windowShown || HasVisibleWindow(silent.id());
    return !silent.Running();
  }));
  DWORD exitCode = 1234;
  ASSERT_TRUE(silent.WaitForExit(exitCode));
  EXPECT_EQ(exitCode, 0u);
  EXPECT_FALSE(windowShown);
  EXPECT_EQ(ReadFileBytes(vendor), "a file, not a folder");
}

}  // namespace
