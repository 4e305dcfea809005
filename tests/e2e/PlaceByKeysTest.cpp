// The Place command with the keyboard alone: in the folder browser the user
// opens Favorites with the right arrow key and types a subfolder's name; the
// choice shows in the caption and in where Make writes. Nothing here reads
// Tavo's memory, so this also runs against the 32-bit program under
// emulation, where another process's memory cannot be read.
#include <gtest/gtest.h>

#include "app/ControlIds.h"
#include "tests/e2e/Driver.h"
#include "tests/e2e/TavoFixture.h"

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
bool Expanded(HWND tree, HTREEITEM item) {
  return (AskTree(tree, TVM_GETITEMSTATE, TVIS_EXPANDED, item) & TVIS_EXPANDED) != 0;
}

HWND KeyboardFocus(HWND window) {
  GUITHREADINFO gui{};
  gui.cbSize = sizeof(gui);
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &gui)) return nullptr;
  return gui.hwndFocus;
}

class PlaceByKeysTest : public TavoFixture {
 protected:
  void SetUp() override {
    TavoFixture::SetUp();
    ASSERT_TRUE(CreateDirectoryW(subfolder.c_str(), nullptr));
    ListAncestors(subfolder);
    ASSERT_NE(Start().main(), nullptr);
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
  // True when the caption then names the subfolder. Wine now and then drops
  // the selection the program asks for as the browser starts; the keys then
  // lead elsewhere, and the caller tries again.
  bool ChooseSubfolderByKeys() {
    tavo->Click(IDC_BUTTON_PLACE);
    const HWND dialog = tavo->WaitForDialog();
    if (!dialog) {
      ADD_FAILURE() << "no folder browser";
      return false;
    }
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), tavo->main());
    FolderBrowser browser(dialog);
    const HWND tree = browser.tree();
    SetForegroundWindow(dialog);
    if (!WaitUntil([&] { return GetForegroundWindow() == dialog && Selected(tree) != nullptr; }) ||
        !TabTo(dialog, tree)) {
      const HWND focus = KeyboardFocus(dialog);
      ADD_FAILURE() << "the folder tree never had the keyboard focus; it is at "
                    << ::testing::PrintToString(focus ? ClassName(focus) + L" " + WindowText(focus) : L"nothing")
                    << " foreground " << (GetForegroundWindow() == dialog);
      browser.Press(IDCANCEL);
      return false;
    }
    const HTREEITEM start = Selected(tree);
    tavo->PressKey(VK_RIGHT);
    WaitUntil([&] { return Expanded(tree, start); }, 2s);
    tavo->Type(kSubfolder);
    // A child of where the browser started is selected: the typed name found it.
    WaitUntil([&] { return Parent(tree, Selected(tree)) == start; }, 2s);
    if (!browser.Press(IDOK)) {
      ADD_FAILURE() << "the browser did not close on OK";
      return false;
    }
    return WaitUntil([&] { return tavo->Caption() == Caption(subfolder); }, 2s);
  }

  const std::wstring subfolder = place / kSubfolder;
};

TEST_F(PlaceByKeysTest, RightArrowAndTheTypedNameChooseASubfolderAndMakeWritesThere) {
  bool chosen = false;
  for (int attempt = 0; attempt < 3 && !chosen; ++attempt) chosen = ChooseSubfolderByKeys();
  ASSERT_TRUE(chosen) << "caption after three tries: " << ::testing::PrintToString(tavo->Caption());

  TypeFields(L"鍵で選んだ", kUrl);
  ExpectResultAndClose(Make(), subfolder + L"\\鍵で選んだ" + kMade);
  EXPECT_EQ(ReadFileBytes(subfolder + L"\\鍵で選んだ.url"), ShortcutBytes(kUrl));
  EXPECT_EQ(FolderEntries(place.path()), std::vector<std::wstring>{kSubfolder}) << "nothing is written to Favorites";
}

}  // namespace
