// A link dragged from a page in a real Firefox (a Linux program, through
// Wine's X drag and drop) onto Tavo's name field fills the URL and the name.
// The mouse is moved on the X server, as the user's hand would. Tavo's window
// is a window of the X screen here, as on a Linux desktop (no Wine virtual
// desktop: the session of this test has none).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/common/TestFiles_win.h"
#include "tests/e2e/Rig.h"
#include "tests/e2e/TavoFixture.h"
#include "tests/e2e/UnixShell.h"

using namespace e2e;
using namespace std::chrono_literals;

namespace {

constexpr char kUrl[] = "https://www.example.com/tavo/drag?from=firefox";
constexpr wchar_t kLinkText[] = L"Tavo drag example";

// Where Firefox's window goes: the lower right of the 1280x800 screen, clear
// of Tavo's window, which the test puts at the top left.
constexpr RECT kFirefoxWindow{660, 440, 1260, 780};
constexpr POINT kDragStart{960, 700};

// The page: one link that covers the whole view, so that any point of the
// view starts its drag.
std::string Page() {
  // Its title says when the page has been laid out and drawn at the size the
  // test gives the window.
  return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Tavo drag page</title><script>"
         "addEventListener('resize', () => requestAnimationFrame(() => requestAnimationFrame(() => "
         "{ document.title = 'Tavo drag page ' + innerWidth + 'x' + innerHeight; })));</script></head>"
         "<body style=\"margin:0\"><a href=\"" +
         std::string(kUrl) +
         "\" style=\"position:fixed;inset:0;display:block;font-size:40px\">Tavo drag example</a></body></html>";
}

// Preferences of a fresh profile: no first-run pages or questions over the page.
std::string Preferences() {
  return "user_pref(\"browser.shell.checkDefaultBrowser\", false);\n"
         "user_pref(\"browser.startup.homepage_override.mstone\", \"ignore\");\n"
         "user_pref(\"browser.aboutwelcome.enabled\", false);\n"
         "user_pref(\"datareporting.policy.dataSubmissionEnabled\", false);\n"
         "user_pref(\"toolkit.telemetry.reportingpolicy.firstRun\", false);\n"
         "user_pref(\"browser.tabs.warnOnClose\", false);\n";
}

std::string Quoted(const std::string& text) { return "'" + text + "'"; }
std::string Point(POINT point) { return std::to_string(point.x) + " " + std::to_string(point.y); }

// Starts Firefox (on X, as Wine's drag and drop needs) on the page, presses
// the mouse on the link, moves it to `to` and lets go; writes `done` at the
// end. Without a virtual desktop the Windows screen is the X screen.
std::string DragScript(const std::string& folder, POINT to) {
  const RECT& window = kFirefoxWindow;
  const POINT from = kDragStart;
  return "exec >" + Quoted(folder + "/drag.log") + " 2>&1; set -x; cd " + Quoted(folder) +
         " || exit; HOME=" + Quoted(folder) +
         " MOZ_ENABLE_WAYLAND=0 firefox-esr --no-remote --new-instance --profile profile file://" +
         Quoted(folder + "/page.html") +
         " & echo $! >firefox.pid; "
         "until page=$(xdotool search --limit 1 --name 'Tavo drag page'); do sleep 0.1; done; "
         "xdotool windowmove --sync $page " +
         Point({window.left, window.top}) + " windowsize --sync $page " +
         Point({window.right - window.left, window.bottom - window.top}) +
         " && until xdotool search --limit 1 --name 'Tavo drag page " + std::to_string(window.right - window.left) +
         "x'; do sleep 0.1; done; "
         // A hand's pace: a few pixels to start the drag, then twenty steps of
         // 60 ms onto the field, a little past it and back, and let go.
         "xdotool mousemove --sync " +
         Point(from) + " mousedown 1 && for d in 2 4 6; do xdotool mousemove --sync $((" + std::to_string(from.x) +
         " - d)) $((" + std::to_string(from.y) + " - d)) sleep 0.06; done && " +
         "for step in $(seq 1 20); do xdotool mousemove --sync $((" + std::to_string(from.x) + " + (" +
         std::to_string(to.x - from.x) + ") * step / 20)) $((" + std::to_string(from.y) + " + (" +
         std::to_string(to.y - from.y) + ") * step / 20)) sleep 0.06; done && xdotool mousemove --sync " +
         Point({to.x + 2, to.y}) + " sleep 0.06 mousemove --sync " + Point(to) + " sleep 0.3 mouseup 1; touch done";
}

// Ends the Firefox that the drag started, and waits until it is gone, so that
// its profile can be removed.
class FirefoxEnd {
 public:
  explicit FirefoxEnd(std::wstring folder) : folder_(std::move(folder)) {}
  ~FirefoxEnd() {
    if (!PathExists(folder_ + L"\\firefox.pid")) return;
    const std::string folder = UnixPath(folder_);
    StartUnixShell("cd '" + folder +
                   "' && pid=$(cat firefox.pid) && kill $pid; tail --pid=$pid -f /dev/null; touch gone");
    WaitUntil([&] { return PathExists(folder_ + L"\\gone"); }, 30s);
  }
  FirefoxEnd(const FirefoxEnd&) = delete;
  FirefoxEnd& operator=(const FirefoxEnd&) = delete;

 private:
  std::wstring folder_;
};

// Measured 2026-12-15: winex11's import of an X drag (import_xdnd_selection)
// sizes its buffer for the first format plus 1 KB; Firefox's 12 formats
// overflow it and glibc aborts the Wine program the drag enters.
KnownFailure FirefoxKillsWine8() {
  return {WineMajorVersion() == 8, "Wine 8", "winex11 aborts the program a Firefox drag enters"};
}

bool InRect(const RECT& rect, POINT point) { return PtInRect(&rect, point) != FALSE; }

using FirefoxDragTest = TavoFixture;

TEST_F(FirefoxDragTest, ALinkDraggedOntoTheNameFieldFillsTheUrlAndTheName) {
  // The session of this test is made where both are: their absence is a fault of the rig.
  ASSERT_TRUE(PathExists(L"Z:\\usr\\bin\\firefox-esr")) << "no Firefox ESR in this session";
  ASSERT_TRUE(PathExists(L"Z:\\usr\\bin\\xdotool")) << "no xdotool in this session";
  TestFolder work;
  const std::string folder = UnixPath(work.path());
  ASSERT_FALSE(folder.empty());
  WriteFileBytes(work.path() + L"\\page.html", Page());
  CreateDirectoryW((work.path() + L"\\profile").c_str(), nullptr);
  WriteFileBytes(work.path() + L"\\profile\\user.js", Preferences());

  Start();
  // The user's hand puts Tavo's window where the page does not cover it.
  SetWindowPos(tavo->main(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_TRUE(WaitUntil([&] { return IsAt(tavo->main(), {0, 0}); }));
  RECT field;
  GetWindowRect(tavo->Control(IDC_EDIT_NAME), &field);
  const POINT centre{(field.left + field.right) / 2, (field.top + field.bottom) / 2};
  ASSERT_FALSE(InRect(kFirefoxWindow, centre)) << "Firefox's window would cover the name field";
  ASSERT_FALSE(InRect(Frame(tavo->main()), kDragStart)) << "Tavo's window covers the drag's start";

  const FirefoxEnd firefoxEnd(work.path());
  ASSERT_TRUE(StartUnixShell(DragScript(folder, centre)));
  ASSERT_TRUE(WaitUntil([&] { return PathExists(work.path() + L"\\done"); }, 90s))
      << ReadFileBytes(work.path() + L"\\drag.log");
  const std::wstring url(kUrl, kUrl + sizeof kUrl - 1);
  const bool filled =
      WaitUntil([&] { return tavo->Text(IDC_EDIT_URL) == url && tavo->Text(IDC_EDIT_NAME) == kLinkText; });
  const KnownFailure killed = FirefoxKillsWine8();
  if (killed.applies) {
    EXPECT_FALSE(tavo->Running()) << "Tavo outlived the drag: not the failure known under Wine 8";
  }
  EXPECT_TRUE(Outcome(filled, killed)) << "URL field: " << testing::PrintToString(tavo->Text(IDC_EDIT_URL))
                                       << "\nname field: " << testing::PrintToString(tavo->Text(IDC_EDIT_NAME)) << "\n"
                                       << ReadFileBytes(work.path() + L"\\drag.log");
}

}  // namespace
