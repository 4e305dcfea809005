// The Place command: the shell's folder browser chooses the creation place,
// driven from outside as a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "app/ControlIds.h"
#include "tests/e2e/Driver.h"
#include "tests/e2e/TavoFixture.h"

using namespace e2e;

namespace {

const std::wstring kPrompt = L"作成する場所を指定してください。";
const std::wstring kUrl = L"https://example.com/place";

std::wstring Caption(const std::wstring& place) { return L"Tavo - 作成場所 [" + place + L"]"; }

std::wstring Joined(const std::vector<std::wstring>& texts) {
  std::wstring joined;
  for (const auto& text : texts) joined += L"[" + text + L"]";
  return joined;
}

// Favorites is the fixture's place; a second fresh folder is there to be chosen.
class PlaceTest : public TavoFixture {
 protected:
  void SetUp() override {
    TavoFixture::SetUp();
    ListAncestors(place.path());
    ListAncestors(chosen.path());
    ASSERT_NE(Start().main(), nullptr);
  }

  // Presses Place and returns the browser it opens, or null.
  std::unique_ptr<FolderBrowser> OpenBrowser() {
    tavo->Click(IDC_BUTTON_PLACE);
    const HWND dialog = tavo->WaitForDialog();
    if (!dialog) return nullptr;
    return std::make_unique<FolderBrowser>(dialog);
  }

  // Opens the browser and expects Favorites selected in it. Wine now and then
  // drops the selection that the program asks for as the browser starts
  // (common controls 6), so a browser without it is cancelled and the Place
  // button pressed again, a few times at most.
  std::unique_ptr<FolderBrowser> OpenBrowserAtFavorites() {
    const std::vector<std::wstring> expected = ShellDisplayPath(place.path());
    EXPECT_FALSE(expected.empty());
    std::vector<std::wstring> seen;
    for (int attempt = 0; attempt < 5; ++attempt) {
      auto browser = OpenBrowser();
      if (!browser) break;
      if (WaitUntil([&] { return (seen = browser->SelectedPath()) == expected; }, 2s)) return browser;
      browser->Press(IDCANCEL);
    }
    ADD_FAILURE() << "Favorites never selected; expected " << ::testing::PrintToString(Joined(expected))
                  << ", last selected " << ::testing::PrintToString(Joined(seen));
    return nullptr;
  }

  // Picks folder in the browser's tree and presses OK.
  void Choose(const std::wstring& folder) {
    auto browser = OpenBrowser();
    ASSERT_NE(browser, nullptr) << "no folder browser";
    const std::vector<std::wstring> tree = ShellDisplayPath(folder);
    ASSERT_TRUE(browser->Select(tree)) << "not in the tree: " << ::testing::PrintToString(Joined(tree));
    ASSERT_TRUE(browser->Press(IDOK));
  }

  // Makes a shortcut and expects it in folder (in folder form), not in Favorites.
  void ExpectMadeIn(const std::wstring& folder, const std::wstring& name) {
    TypeFields(name, kUrl);
    ExpectResultAndClose(Make(), folder + name + kMade);
    EXPECT_EQ(ReadFileBytes(folder + name + L".url"), ShortcutBytes(kUrl));
    EXPECT_TRUE(FolderEntries(place.path()).empty()) << "nothing is written to Favorites";
  }

  TestFolder chosen;
};

TEST_F(PlaceTest, OpensTheFolderBrowserOwnedByTheWindowAtFavorites) {
  const auto browser = OpenBrowserAtFavorites();
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(GetWindow(browser->window(), GW_OWNER), tavo->main());
  const auto statics = browser->StaticTexts();
  EXPECT_NE(std::find(statics.begin(), statics.end(), kPrompt), statics.end())
      << "prompt not shown; statics: " << ::testing::PrintToString(Joined(statics));
  // The classic browser: a tree, OK and Cancel; no edit box, no new-folder button.
  ASSERT_NE(browser->tree(), nullptr);
  std::vector<int> buttons = ReadDialog(browser->window()).buttons;
  std::sort(buttons.begin(), buttons.end());
  EXPECT_EQ(buttons, (std::vector<int>{IDOK, IDCANCEL}));
  // Wine's classic browser has no edit box even when one is asked for; this
  // line speaks for Windows.
  const HWND edit = FindWindowExW(browser->window(), nullptr, L"Edit", nullptr);
  EXPECT_TRUE(edit == nullptr || !IsWindowVisible(edit));
  ASSERT_TRUE(browser->Press(IDCANCEL));
  EXPECT_EQ(tavo->Caption(), Caption(place.path()));
}

// Where the user goes in the tree; the caption and Make then follow.
struct Choice {
  const char* label;
  bool driveRoot;  // C:\ instead of a fresh folder
};
void PrintTo(const Choice& choice, std::ostream* out) { *out << choice.label; }

class ChooseTest : public PlaceTest, public ::testing::WithParamInterface<Choice> {};

TEST_P(ChooseTest, TheChosenFolderBecomesThePlace) {
  const std::wstring target = GetParam().driveRoot ? L"C:\\" : chosen.path();
  const std::wstring folderForm = GetParam().driveRoot ? target : target + L"\\";
  const std::wstring name = L"場所の試し-" + std::to_wstring(GetCurrentProcessId());
  Choose(target);
  EXPECT_TRUE(WaitUntil([&] { return tavo->Caption() == Caption(target); }))
      << ::testing::PrintToString(tavo->Caption());
  ExpectMadeIn(folderForm, name);
  DeleteFileW((folderForm + name + L".url").c_str());
}

INSTANTIATE_TEST_SUITE_P(Places, ChooseTest, ::testing::Values(Choice{"Folder", false}, Choice{"DriveRoot", true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(PlaceTest, CancelAfterAChoiceKeepsThePlaceAndTheBrowserReopensAtFavorites) {
  Choose(chosen.path());
  ASSERT_TRUE(WaitUntil([&] { return tavo->Caption() == Caption(chosen.path()); }));

  const auto browser = OpenBrowserAtFavorites();
  ASSERT_NE(browser, nullptr);
  ASSERT_TRUE(browser->Press(IDCANCEL));
  EXPECT_EQ(tavo->Caption(), Caption(chosen.path()));
  ExpectMadeIn(chosen.path() + L"\\", L"取り消し後");
}

}  // namespace
