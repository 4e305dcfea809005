// A link dragged from a page in a real Firefox (a Linux program, through
// Wine's X drag and drop) onto Tavo's name field fills the URL and the name.
// The mouse is moved on the X server, as the user's hand would.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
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

// Starts Firefox on the page beside Tavo, then presses the mouse on the link,
// moves it to (x, y) of the Windows screen and lets go; writes `done` at the end.
std::string DragScript(const std::string& folder, POINT to) {
  const std::string log = Quoted(folder + "/drag.log");
  return "exec >" + log + " 2>&1; set -x; cd " + Quoted(folder) + " || exit; HOME=" + Quoted(folder) +
         " firefox-esr --no-remote --new-instance --profile profile file://" + Quoted(folder + "/page.html") +
         " & echo $! >firefox.pid; "
         // The Windows screen starts at Wine's desktop window (named in the
         // prefix's language by Wine 10).
         "desktop=$(xdotool search --limit 1 --name '^Wine ') && "
         "eval $(xdotool getwindowgeometry --shell $desktop) && dx=$X && dy=$Y && "
         "until page=$(xdotool search --limit 1 --name 'Tavo drag page'); do sleep 0.1; done; "
         "xdotool windowmove --sync $page 640 420 windowsize --sync $page 600 340 && "
         "until xdotool search --limit 1 --name 'Tavo drag page 600x'; do sleep 0.1; done; "
         // A hand's pace: each step a tenth of a second, over the page, over
         // Tavo, and resting on the field before the button is let go.
         "xdotool mousemove --sync 940 700 mousedown 1 && "
         "for step in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16; do "
         "xdotool mousemove --sync $((940 + ($dx + " +
         std::to_string(to.x) + " - 940) * step / 16)) $((700 + ($dy + " + std::to_string(to.y) +
         " - 700) * step / 16)) sleep 0.1; done && "
         "xdotool mousemove --sync $(($dx + " +
         std::to_string(to.x + 2) + ")) $(($dy + " + std::to_string(to.y) + ")) sleep 0.5 mouseup 1; touch done";
}

class FirefoxDragTest : public TavoFixture {
 protected:
  void SetUp() override {
    if (const int wine = WineMajorVersion(); wine != 0 && wine < 10)
      GTEST_SKIP() << "under Wine " << wine << " any Wine program dies when a drag from Firefox enters it";
    if (GetFileAttributesW(L"Z:\\usr\\bin\\firefox-esr") == INVALID_FILE_ATTRIBUTES ||
        GetFileAttributesW(L"Z:\\usr\\bin\\xdotool") == INVALID_FILE_ATTRIBUTES)
      GTEST_SKIP() << "no Firefox ESR or xdotool on this machine (the Wine 10 userland has them)";
    TavoFixture::SetUp();
  }
};

// The major version of the Firefox ESR on the Unix side ("Mozilla Firefox
// 153.9.0esr"), or 0 when it does not say.
int FirefoxMajorVersion(const std::wstring& folder) {
  const std::wstring file = folder + L"\\firefox-version";
  const std::string unixFile = UnixPath(file);
  if (unixFile.empty() || !StartUnixShell("firefox-esr --version >'" + unixFile + ".part' 2>/dev/null; mv '" +
                                          unixFile + ".part' '" + unixFile + "'"))
    return 0;
  if (!WaitUntil([&] { return PathExists(file); }, 60s)) return 0;
  const std::string text = ReadFileBytes(file);
  const size_t digits = text.find_first_of("0123456789");
  return digits == std::string::npos ? 0 : std::atoi(text.c_str() + digits);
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

TEST_F(FirefoxDragTest, ALinkDraggedOntoTheNameFieldFillsTheUrlAndTheName) {
  TestFolder work;
  // Measured: this Firefox starts the drag (the page's dragstart fires, its
  // drag image shows) but no window of Wine 10.0 is sent the drag; the test
  // passed with the ESR the Debian 13 userland had before.
  if (FirefoxMajorVersion(work.path()) == 153)
    GTEST_SKIP() << "Firefox ESR 153 sends its drags to no window of Wine 10.0";
  Start();
  const FirefoxEnd firefoxEnd(work.path());
  const std::string folder = UnixPath(work.path());
  ASSERT_FALSE(folder.empty());
  WriteFileBytes(work.path() + L"\\page.html", Page());
  CreateDirectoryW((work.path() + L"\\profile").c_str(), nullptr);
  WriteFileBytes(work.path() + L"\\profile\\user.js", Preferences());

  RECT field;
  GetWindowRect(tavo->Control(IDC_EDIT_NAME), &field);
  const POINT centre{(field.left + field.right) / 2, (field.top + field.bottom) / 2};
  ASSERT_TRUE(StartUnixShell(DragScript(folder, centre)));
  ASSERT_TRUE(WaitUntil([&] { return PathExists(work.path() + L"\\done"); }, 90s))
      << ReadFileBytes(work.path() + L"\\drag.log");
  EXPECT_TRUE(WaitUntil([&] { return tavo->Text(IDC_EDIT_URL) == std::wstring(kUrl, kUrl + sizeof kUrl - 1); }))
      << "URL field: " << testing::PrintToString(tavo->Text(IDC_EDIT_URL)) << "\n"
      << ReadFileBytes(work.path() + L"\\drag.log");
  EXPECT_EQ(tavo->Text(IDC_EDIT_NAME), kLinkText);
}

}  // namespace
