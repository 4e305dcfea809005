// Ctrl+C (or Ctrl+Insert) on a box puts its title, text and buttons on the
// clipboard as the system's message box does, so that a report can be pasted
// into a mail; the box stays open.
#include <string>

#include "tests/e2e/BoxInput.h"
#include "tests/e2e/TavoFixture.h"

using namespace e2e;

namespace {

class BoxCopyTest : public TavoFixture {
 protected:
  // Presses keys on the box and waits for the clipboard to hold expected.
  void ExpectCopied(HWND box, const Keys& keys, const std::wstring& expected) {
    ASSERT_TRUE(FocusBox(box));
    std::wstring copied;
    EXPECT_TRUE(WaitForCopy(keys, expected, copied))
        << "clipboard: " << ::testing::PrintToString(copied) << "\nexpected: " << ::testing::PrintToString(expected);
    EXPECT_TRUE(IsWindow(box)) << "copying closed the box";
  }
};

struct CopyCase {
  const char* what;
  Keys keys;
};

const CopyCase kCopyKeys[] = {{"Ctrl+C", {VK_CONTROL, 'C'}}, {"Ctrl+Insert", {VK_CONTROL, VK_INSERT}}};

TEST_F(BoxCopyTest, TheErrorBoxCopiesItsReport) {
  Start();
  TypeFields(L"a:b", L"http://example.com/");
  for (const auto& c : kCopyKeys) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(OpenClipboard(nullptr) && EmptyClipboard() && CloseClipboard());
    const DialogView box = Make();
    ExpectCopied(box.window, c.keys, CopiedBox(kForbiddenName, L"OK   "));
    ExpectErrorBoxAndClose(box);
  }
}

TEST_F(BoxCopyTest, TheQuestionCopiesWithItsButtonsAsTheyReadAndStaysUnanswered) {
  const std::wstring name = L"R&D";  // an "&" of the text stays as it is
  Start();
  MakeTheFile(name);
  const DialogView question = AskOverwrite(L"http://second/", name);
  ExpectCopied(question.window, {VK_CONTROL, 'C'},
               CopiedBox(place.path() + L"\\R&D.url" + kExists, L"はい(Y)   いいえ(N)   "));
  tavo->Answer(question.window, IDNO);
  EXPECT_EQ(ReadFileBytes(place / L"R&D.url"), ShortcutBytes(L"http://first/"));
  EXPECT_TRUE(tavo->NoDialogOpen());
}

TEST_F(BoxCopyTest, TheResultDialogCopiesToo) {
  Start();
  TypeFields(L"a", L"http://a/");
  const DialogView result = Make();
  const std::wstring text = place.path() + L"\\a" + kMade;
  ExpectCopied(result.window, {VK_CONTROL, 'C'}, CopiedBox(text, L"OK   "));
  ExpectResultAndClose(result, text);
}

}  // namespace
