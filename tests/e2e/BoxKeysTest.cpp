// The boxes answer the keys a user presses on them, as the system's message
// box does: Enter, Space, the access keys with and without Alt, Esc, Alt+F4
// and the close box, Tab and the arrow keys between the buttons.
#include <string>

#include "tests/e2e/BoxInput.h"
#include "tests/e2e/TavoFixture.h"

using namespace e2e;

namespace {

constexpr WORD kAlt = VK_MENU, kShift = VK_SHIFT;

std::wstring CaseUrl(int index) { return L"http://case" + std::to_wstring(index) + L"/"; }

class BoxKeysTest : public TavoFixture {
 protected:
  // Asks the overwrite question for url and brings it to the front.
  HWND AskOverwriteInFront(const std::wstring& url) {
    const HWND question = AskOverwrite(url).window;
    EXPECT_TRUE(FocusBox(question)) << "the question does not take the keyboard";
    return question;
  }
  // Waits until the question is gone; after Yes, closes the result dialog.
  void ExpectAnswered(HWND question, bool yes) {
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(question); })) << "the question is still open";
    if (yes) {
      const HWND result = tavo->WaitForDialog();
      ASSERT_NE(result, nullptr) << "no result after Yes";
      ExpectResultAndClose(ReadDialog(result), place.path() + L"\\a" + kMade);
    }
    EXPECT_TRUE(WaitUntil([&] { return tavo->NoDialogOpen() && IsWindowEnabled(tavo->main()); }));
  }
  // Proves that the box in front outlived the keys pressed so far: Ctrl+C,
  // taken after them, copies it. A box they closed leaves the copy to the
  // main window, which puts no box on the clipboard.
  void ExpectStillOpen(const std::wstring& copy) {
    std::wstring copied;
    EXPECT_TRUE(WaitForCopy({VK_CONTROL, 'C'}, copy, copied))
        << "the box did not outlive the keys; clipboard: " << ::testing::PrintToString(copied);
  }
  // Shows the error box for a forbidden name and brings it to the front.
  HWND ShowError() {
    const DialogView box = Make();
    EXPECT_EQ(box.text, kForbiddenName);
    EXPECT_TRUE(FocusBox(box.window)) << "the error box does not take the keyboard";
    return box.window;
  }
};

struct QuestionCase {
  const char* what;
  std::vector<Keys> moves;  // pressed first; the box stays open
  int focused;              // the button with the focus (and the default frame) after them
  std::vector<Keys> answer;
  bool overwritten;
};

const QuestionCase kQuestionCases[] = {
    {"Enter answers the default button", {}, IDYES, {{VK_RETURN}}, true},
    {"Space presses the focused button", {}, IDYES, {{VK_SPACE}}, true},
    {"Alt+Y", {}, IDYES, {{kAlt, 'Y'}}, true},
    {"Alt+N", {}, IDYES, {{kAlt, 'N'}}, false},
    {"Y alone", {}, IDYES, {{'Y'}}, true},
    {"N alone", {}, IDYES, {{'N'}}, false},
    {"Tab moves to No", {{VK_TAB}}, IDNO, {{VK_RETURN}}, false},
    {"Tab twice comes back to Yes", {{VK_TAB}, {VK_TAB}}, IDYES, {{VK_RETURN}}, true},
    {"Shift+Tab moves to No", {{kShift, VK_TAB}}, IDNO, {{VK_RETURN}}, false},
    {"Right moves to No", {{VK_RIGHT}}, IDNO, {{VK_SPACE}}, false},
    {"Down moves to No", {{VK_DOWN}}, IDNO, {{VK_RETURN}}, false},
    {"Left from Yes goes round to No", {{VK_LEFT}}, IDNO, {{VK_RETURN}}, false},
    {"Right then Left is back on Yes", {{VK_RIGHT}, {VK_LEFT}}, IDYES, {{VK_RETURN}}, true},
    {"Esc does nothing", {{VK_ESCAPE}}, IDYES, {{kAlt, 'Y'}}, true},
    {"Alt+F4 does nothing", {{kAlt, VK_F4}}, IDYES, {{'Y'}}, true},
};

TEST_F(BoxKeysTest, TheOverwriteQuestionAnswersTheKeysAsTheSystemsBoxDoes) {
  Start();
  MakeTheFile();
  std::string lastBytes = ShortcutBytes(L"http://first/");
  int index = 0;
  for (const auto& c : kQuestionCases) {
    SCOPED_TRACE(c.what);
    const std::wstring url = CaseUrl(++index);
    const HWND question = AskOverwriteInFront(url);
    PressInTurn(c.moves);
    ExpectStillOpen(CopiedBox(place.path() + L"\\a.url" + kExists, L"はい(Y)   いいえ(N)   "));
    const HWND expected = GetDlgItem(question, c.focused);
    EXPECT_TRUE(WaitUntil([&] { return FocusIn(question) == expected; }, 5s))
        << "focus on control " << GetDlgCtrlID(FocusIn(question)) << ", expected " << c.focused;
    EXPECT_TRUE(WaitUntil([&] { return (GetWindowLongW(expected, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON; }, 5s))
        << "the focused button is not framed as the default";
    EXPECT_TRUE(IsWindow(question)) << "the box closed before it was answered";
    PressInTurn(c.answer);
    ExpectAnswered(question, c.overwritten);
    if (c.overwritten) lastBytes = ShortcutBytes(url);
    EXPECT_EQ(ReadFileBytes(place / L"a.url"), lastBytes) << (c.overwritten ? "Yes did not overwrite" : "No overwrote");
  }
}

TEST_F(BoxKeysTest, TheQuestionsCloseBoxDoesNothing) {
  Start();
  MakeTheFile();
  const HWND question = AskOverwriteInFront(L"http://closed/");
  ASSERT_TRUE(UseCloseBox(question)) << "no close box found";
  Press(Keys{'N'});  // the close, posted, is handled before this key, as input comes last
  ExpectAnswered(question, false);
  EXPECT_EQ(ReadFileBytes(place / L"a.url"), ShortcutBytes(L"http://first/"));
  // The close did not answer No on its own: the next question is still open
  // after another close, until Y.
  const HWND again = AskOverwriteInFront(L"http://yes/");
  ASSERT_TRUE(UseCloseBox(again));
  Press(Keys{'Y'});
  ExpectAnswered(again, true);
  EXPECT_EQ(ReadFileBytes(place / L"a.url"), ShortcutBytes(L"http://yes/"));
}

struct OkCase {
  const char* what;
  std::vector<Keys> keys;
};

const OkCase kOkCases[] = {
    {"Enter", {{VK_RETURN}}},
    {"Space", {{VK_SPACE}}},
    {"Esc", {{VK_ESCAPE}}},
    {"Alt+F4", {{kAlt, VK_F4}}},
};

TEST_F(BoxKeysTest, TheErrorBoxClosesWithEnterSpaceEscAltF4AndItsCloseBox) {
  Start();
  TypeFields(L"a/b", L"http://example.com/");
  for (const auto& c : kOkCases) {
    SCOPED_TRACE(c.what);
    const HWND box = ShowError();
    PressInTurn(c.keys);
    EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box); })) << "the box is still open";
    EXPECT_TRUE(WaitUntil([&] { return tavo->NoDialogOpen() && IsWindowEnabled(tavo->main()); }));
  }
  const HWND box = ShowError();
  ASSERT_TRUE(UseCloseBox(box)) << "no close box found";
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box); })) << "the close box did not close it";
  EXPECT_TRUE(FolderEntries(place.path()).empty());
  EXPECT_EQ(tavo->Text(IDC_EDIT_NAME), L"a/b");
}

TEST_F(BoxKeysTest, TabAndTheArrowsKeepTheErrorBoxOpenOnOk) {
  Start();
  TypeFields(L"a/b", L"http://example.com/");
  const HWND box = ShowError();
  PressInTurn({{VK_TAB}, {VK_RIGHT}});
  ExpectStillOpen(CopiedBox(kForbiddenName, L"OK   "));
  EXPECT_TRUE(WaitUntil([&] { return FocusIn(box) == GetDlgItem(box, IDOK); }));
  Press(Keys{VK_RETURN});
  EXPECT_TRUE(WaitUntil([&] { return !IsWindow(box); }));
}

}  // namespace
