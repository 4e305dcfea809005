// Boxes the system will not open: the user still gets each of them, as the
// system's message box with the same text, icon and buttons, once. The
// question still decides whether the file is overwritten, and a written file
// is still reported as written. A report whose box fails once it is shown is
// not shown again.
#include <string>

#include "tests/e2e/Screen.h"
#include "tests/e2e/TavoFixture.h"
#include "tests/e2e/ThreadHook.h"

using namespace e2e;

namespace {

class BoxFailureTest : public TavoFixture {
 protected:
  // The system's message box, not the program's own: made from user32, not
  // from Tavo's module (the program's own are refused here anyway).
  void ExpectSystemsBox(const DialogView& box) {
    ASSERT_NE(box.window, nullptr);
    EXPECT_NE(GetWindowLongPtrW(box.window, GWLP_HINSTANCE), GetWindowLongPtrW(tavo->main(), GWLP_HINSTANCE))
        << "the program's own box opened although the system refuses it";
  }
  // The result as the system's box shows it: Wine's keeps its icon control,
  // under the text, with no icon set.
  void ExpectSystemsResultAndClose(const DialogView& box, const std::wstring& text) {
    EXPECT_EQ(box.title, L"Tavo");
    EXPECT_EQ(box.text, text);
    EXPECT_TRUE(ShowsTextLiterally(box.window));
    EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
    DWORD_PTR icon = 0;
    const HWND control = GetDlgItem(box.window, 1088);
    if (control) {
      ASSERT_TRUE(SendMessageTimeoutW(control, STM_GETICON, 0, 0, SMTO_NORMAL, 5000, &icon));
    }
    EXPECT_EQ(icon, 0u) << "an icon is shown: " << Name(WaitForBoxIcon(box.window));
    tavo->Answer(box.window, IDOK);
  }
  // Once Tavo's thread answers a message, it waits in a message loop: the
  // main one, or that of a box it has made by then.
  void ExpectNoBoxFollows() {
    DWORD_PTR ignored = 0;
    ASSERT_TRUE(SendMessageTimeoutW(tavo->main(), WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored));
    const HWND box = FindTopLevelWindow(
        [&](HWND window) { return WindowProcess(window) == tavo->id() && ClassName(window) == L"#32770"; }, false);
    EXPECT_EQ(box, nullptr) << "a box follows: " << ::testing::PrintToString(WindowText(GetDlgItem(box, 0xFFFF)));
  }
};

struct AnswerCase {
  const char* what;
  int answer;
  bool overwritten;
};

const AnswerCase kAnswers[] = {{"Yes overwrites and says so", IDYES, true}, {"No keeps the file", IDNO, false}};

TEST_F(BoxFailureTest, TheQuestionAndTheResultComeAsTheSystemsBoxesAndTheAnswerStillCounts) {
  Start();
  MakeTheFile();
  std::string bytes = ShortcutBytes(L"http://first/");
  for (const auto& c : kAnswers) {
    SCOPED_TRACE(c.what);
    const ThreadHook refuse = BoxHook(WH_CBT, "RefuseProgramBoxes", tavo->mainThreadId());
    ASSERT_TRUE(refuse.set());
    const std::wstring url = L"http://" + std::to_wstring(c.answer) + L"/";
    const DialogView question = AskOverwrite(url);
    ExpectSystemsBox(question);
    EXPECT_EQ(question.title, L"Tavo");
    EXPECT_STREQ(Name(WaitForBoxIcon(question.window)), Name(BoxIcon::Warning));
    EXPECT_EQ(question.buttons, (std::vector<int>{IDYES, IDNO}));
    tavo->Answer(question.window, c.answer);
    if (c.overwritten) {
      const HWND result = tavo->WaitForDialog();
      ASSERT_NE(result, nullptr) << "no result after Yes";
      const DialogView shown = ReadDialog(result);
      ExpectSystemsBox(shown);
      ExpectSystemsResultAndClose(shown, place.path() + L"\\a" + kMade);
      bytes = ShortcutBytes(url);
    }
    ExpectNoBoxFollows();
    EXPECT_EQ(ReadFileBytes(place / L"a.url"), bytes);
  }
  // The program's boxes open again once the system lets them.
  const DialogView question = AskOverwrite(L"http://third/");
  EXPECT_EQ(GetWindowLongPtrW(question.window, GWLP_HINSTANCE), GetWindowLongPtrW(tavo->main(), GWLP_HINSTANCE));
  tavo->Answer(question.window, IDNO);
  EXPECT_TRUE(tavo->NoDialogOpen());
}

TEST_F(BoxFailureTest, TheErrorReportComesOnceAsTheSystemsErrorBox) {
  Start();
  TypeFields(L"a:b", L"http://example.com/");
  const ThreadHook refuse = BoxHook(WH_CBT, "RefuseProgramBoxes", tavo->mainThreadId());
  ASSERT_TRUE(refuse.set());
  const DialogView report = Make();
  ExpectSystemsBox(report);
  EXPECT_EQ(report.text, kForbiddenName);
  ExpectErrorBoxAndClose(report);
  ExpectNoBoxFollows();
  EXPECT_TRUE(FolderEntries(place.path()).empty());
}

TEST_F(BoxFailureTest, AReportWhoseBoxFailsOnceShownIsNotShownAgain) {
  Start();
  TypeFields(L"a:b", L"http://example.com/");
  const DialogView report = Make();
  ASSERT_NE(report.window, nullptr);
  EXPECT_EQ(report.text, kForbiddenName);
  const ThreadHook fail = BoxHook(WH_GETMESSAGE, "FailBoxAllocation", tavo->mainThreadId());
  ASSERT_TRUE(fail.set());
  PostMessageW(report.window, RegisterWindowMessageW(L"Tavo test: fail an allocation"), 0, 0);
  ASSERT_TRUE(WaitUntil([&] { return !IsWindow(report.window); })) << "the box did not fail";
  ExpectNoBoxFollows();
  ExpectMakeStillWorks();
}

}  // namespace
