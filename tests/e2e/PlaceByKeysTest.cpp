// The Place command with the keyboard alone: in the folder browser the user
// opens Favorites with the right arrow key and types a subfolder's name; the
// choice shows in the caption and in where Make writes. Nothing here reads
// Tavo's memory, so this also runs against the 32-bit program under
// emulation, where another process's memory cannot be read.
#include <gtest/gtest.h>

#include <memory>

#include "app/ControlIds.h"
#include "tests/e2e/Driver.h"
#include "tests/e2e/TavoFixture.h"
#include "tests/e2e/ThreadHook.h"

using namespace e2e;

namespace {

const std::wstring kUrl = L"https://example.com/keys";
// Letters and digits only: the tree's type-ahead search takes no others.
const std::wstring kSubfolder = L"keyed";

std::wstring Caption(const std::wstring& place) { return L"Tavo - 作成場所 [" + place + L"]"; }

LRESULT AskTree(HWND tree, UINT message, WPARAM wParam, HTREEITEM item) {
  DWORD_PTR result = 0;
  SendMessageTimeoutW(tree, message, wParam, reinterpret_cast<LPARAM>(item), SMTO_ABORTIFHUNG, 5000, &result);
  return static_cast<LRESULT>(result);
}

HTREEITEM Selected(HWND tree) {
  return reinterpret_cast<HTREEITEM>(AskTree(tree, TVM_GETNEXTITEM, TVGN_CARET, nullptr));
}
HTREEITEM Parent(HWND tree, HTREEITEM item) {
  return reinterpret_cast<HTREEITEM>(AskTree(tree, TVM_GETNEXTITEM, TVGN_PARENT, item));
}
// How many levels down the tree an item is, the top item being 1.
size_t Depth(HWND tree, HTREEITEM item) {
  size_t depth = 0;
  for (; item; item = Parent(tree, item)) ++depth;
  return depth;
}
bool Expanded(HWND tree, HTREEITEM item) {
  DWORD_PTR state = 0;
  SendMessageTimeoutW(tree, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), TVIS_EXPANDED, SMTO_ABORTIFHUNG, 5000,
                      &state);
  return (state & TVIS_EXPANDED) != 0;
}

HWND KeyboardFocus(HWND window) {
  GUITHREADINFO gui{};
  gui.cbSize = sizeof(gui);
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &gui)) return nullptr;
  return gui.hwndFocus;
}

class PlaceByKeysTest : public TavoFixture {
 protected:
  // withPathLimit: Windows' path limit in force on Tavo's shell calls.
  explicit PlaceByKeysTest(const std::wstring& name = kSubfolder, bool withPathLimit = false)
      : subfolderName(name), withPathLimit_(withPathLimit) {}
  void SetUp() override {
    TavoFixture::SetUp();
    ASSERT_TRUE(CreateDirectoryW(subfolder.c_str(), nullptr));
    ListAncestors(subfolder);
    if (!withPathLimit_) {
      ASSERT_NE(Start().main(), nullptr);
      return;
    }
    tavo = std::make_unique<TavoProcess>(L"", TavoProcess::StartMode::Suspended);
    hook_ = std::make_unique<ThreadHook>(L"shell_calls.dll", WH_CBT, "TakeShellCalls", tavo->mainThreadId());
    ASSERT_TRUE(hook_->set());
    tavo->Resume();
    ASSERT_NE(tavo->WaitForMainWindow(), nullptr);
  }

  // Presses Tab, as a user would, until control has the focus.
  bool TabTo(HWND dialog, HWND control) {
    for (int press = 0; press < 8; ++press) {
      const HWND focus = KeyboardFocus(dialog);
      if (focus == control) return true;
      tavo->PressKey(VK_TAB);
      WaitUntil([&] { return KeyboardFocus(dialog) != focus; }, 2s);
    }
    return KeyboardFocus(dialog) == control;
  }

  // Opens the browser, moves to the subfolder with the keys and presses OK.
  // Each step waits for what the keys should have done and stops the test
  // when it does not come.
  void ChooseSubfolderByKeys() {
    tavo->Click(IDC_BUTTON_PLACE);
    const HWND dialog = tavo->WaitForDialog();
    ASSERT_NE(dialog, nullptr) << "no folder browser";
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), tavo->main());
    FolderBrowser browser(dialog);
    const HWND tree = browser.tree();
    StartAtFavorites(browser);
    if (HasFatalFailure() || IsSkipped()) return;
    SetForegroundWindow(dialog);
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == dialog; })) << "the browser is not in front";
    if (!TabTo(dialog, tree)) {
      const HWND focus = KeyboardFocus(dialog);
      FAIL() << "the folder tree never had the keyboard focus; it is at "
             << ::testing::PrintToString(focus ? ClassName(focus) + L" " + WindowText(focus) : L"nothing");
    }
    const HTREEITEM start = Selected(tree);
    tavo->PressKey(VK_RIGHT);
    ASSERT_TRUE(WaitUntil([&] { return Expanded(tree, start); })) << "the right arrow did not open Favorites";
    tavo->Type(subfolderName.substr(0, kSubfolder.size()));
    // A child of where the browser started is selected: the typed name found it.
    ASSERT_TRUE(WaitUntil([&] { return Parent(tree, Selected(tree)) == start; })) << "the typed name found nothing";
    ASSERT_TRUE(browser.Press(IDOK)) << "the browser did not close on OK";
  }

  // Waits until the browser shows Favorites selected, as Tavo asks it to.
  // Where the tree's texts cannot be read, the selection's depth stands for
  // its path (nothing else that deep is selected when the browser opens); the
  // steps after it check the rest, as the typed name must be found under it.
  // Wine now and then drops that request (common controls 6, seen with a
  // minimal program too; checked in the Place tests): the user then sees the
  // browser elsewhere and clicks Favorites in the tree, and so does this test
  // where it can read the tree.
  void StartAtFavorites(const FolderBrowser& browser) {
    const std::vector<std::wstring> favorites = ShellDisplayPath(place.path());
    ASSERT_FALSE(favorites.empty());
    const HWND tree = browser.tree();
    const bool readable = browser.ReadsItems();
    const bool started = WaitUntil(
        [&] {
          return readable ? browser.SelectedPath() == favorites : Depth(tree, Selected(tree)) == favorites.size();
        },
        2s);
    if (started) return;
    if (!readable) {
      GTEST_SKIP() << "Wine dropped the browser's start at Favorites, and this run cannot read the tree to click it";
    }
    ASSERT_TRUE(browser.Select(favorites)) << "Favorites is not in the tree";
    // Selecting through the tree opened it; closed, the right arrow opens it as before.
    AskTree(tree, TVM_EXPAND, TVE_COLLAPSE, Selected(tree));
  }

  const std::wstring subfolderName;
  const std::wstring subfolder = place / subfolderName;

 private:
  bool withPathLimit_;
  std::unique_ptr<ThreadHook> hook_;
};

TEST_F(PlaceByKeysTest, RightArrowAndTheTypedNameChooseASubfolderAndMakeWritesThere) {
  ChooseSubfolderByKeys();
  if (HasFatalFailure()) return;
  ASSERT_TRUE(WaitUntil([&] { return tavo->Caption() == Caption(subfolder); }))
      << "caption " << ::testing::PrintToString(tavo->Caption());

  TypeFields(L"鍵で選んだ", kUrl);
  ExpectResultAndClose(Make(), subfolder + L"\\鍵で選んだ" + kMade);
  EXPECT_EQ(ReadFileBytes(subfolder + L"\\鍵で選んだ.url"), ShortcutBytes(kUrl));
  EXPECT_EQ(FolderEntries(place.path()), std::vector<std::wstring>{kSubfolder}) << "nothing is written to Favorites";
}

}  // namespace

namespace {

// A subfolder whose path is longer than the system's path limit (MAX_PATH,
// 260 characters with the final NUL): the shell gives no path for it to a
// program that is not long-path aware, and no shortcut in it could be opened.
class LongPlaceByKeysTest : public PlaceByKeysTest {
 protected:
  LongPlaceByKeysTest() : PlaceByKeysTest(kSubfolder + std::wstring(230, L'x'), true) {}
};

TEST_F(LongPlaceByKeysTest, AFolderPastThePathLimitIsRefusedWithItsReasonAndThePlaceStays) {
  ASSERT_GE(subfolder.size(), size_t{MAX_PATH}) << "the folder's path must reach the limit";
  const std::wstring before = tavo->Caption();
  ChooseSubfolderByKeys();
  if (HasFatalFailure() || IsSkipped()) return;
  const HWND box = tavo->WaitForDialog();
  ASSERT_NE(box, nullptr) << "no word of why the folder was not taken; caption "
                          << ::testing::PrintToString(tavo->Caption());
  const DialogView view = ReadDialog(box);
  EXPECT_EQ(view.title, L"Tavo");
  EXPECT_TRUE(view.hasIcon);
  // Named as the browser's tree shows it: the path itself is what cannot be had.
  EXPECT_EQ(view.text, subfolderName + L"は\r\nパスが長すぎるため、作成場所にできません。");
  tavo->Answer(box, IDOK);
  EXPECT_EQ(tavo->Caption(), before);
  TypeFields(L"元の場所", kUrl);
  ExpectResultAndClose(Make(), place.path() + L"\\元の場所" + kMade);
  EXPECT_EQ(ReadFileBytes(place / L"元の場所.url"), ShortcutBytes(kUrl));
}

}  // namespace
