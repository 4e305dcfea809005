// A main window that cannot be built whole: Tavo reports why once, shows no
// half-built window and ends with an exit code that says it failed.
#include "tests/e2e/Screen.h"
#include "tests/e2e/TavoFixture.h"
#include "tests/e2e/ThreadHook.h"

using namespace e2e;

namespace {

class StartFailureTest : public TavoFixture {};

TEST_F(StartFailureTest, AWindowWhoseControlCannotBeMadeIsReportedOnceAndTheProgramEndsWithAnError) {
  // The hook sits on Tavo's thread before it runs, so its first window meets it.
  TavoProcess failing(L"", TavoProcess::StartMode::Suspended);
  const ThreadHook hook(L"refuse_control.dll", WH_CBT, "RefuseUrlField", failing.mainThreadId());
  ASSERT_TRUE(hook.set());
  failing.Resume();

  bool mainWindowShown = false;
  const HWND report = WaitForTopLevelWindow([&](HWND window) {
    if (WindowProcess(window) != failing.id()) return false;
    mainWindowShown = mainWindowShown || ClassName(window) == TAVO_MAIN_CLASS;
    return ClassName(window) == L"#32770";
  });
  ASSERT_NE(report, nullptr) << "no report";
  const DialogView box = ReadDialog(report);
  EXPECT_EQ(box.title, L"Tavo");
  EXPECT_FALSE(box.text.empty());
  EXPECT_EQ(box.text.find(SystemText(ERROR_SUCCESS)), std::wstring::npos) << "a failure reported as a success";
  EXPECT_STREQ(Name(WaitForBoxIcon(box.window)), Name(BoxIcon::Error));
  EXPECT_EQ(box.buttons, std::vector<int>{IDOK});
  PostMessageW(GetDlgItem(report, IDOK), BM_CLICK, 0, 0);

  // A second report, or a window left open, would keep the program running.
  DWORD exitCode = 0;
  ASSERT_TRUE(failing.WaitForExit(exitCode)) << "still running after the report was answered";
  EXPECT_NE(exitCode, 0u);
  EXPECT_FALSE(mainWindowShown) << "a half-built window was shown";
}

}  // namespace
