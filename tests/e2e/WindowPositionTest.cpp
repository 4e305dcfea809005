// Window position memory, driven from outside: Tavo reopens where it was
// closed, keeps what else the settings file holds, puts a window that would
// lie off every monitor in the middle of the screen, and saves its place
// when the session ends without holding the logoff up.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/ControlIds.h"
#include "tests/e2e/Driver.h"
#include "tests/e2e/RunSettings.h"
#include "tests/e2e/Screen.h"

using namespace e2e;

namespace {

std::wstring SettingsFolder() { return RoamingAppData() + L"\\ZEV Project\\Tavo"; }
std::wstring SettingsPath() { return SettingsFolder() + L"\\Tavo.ini"; }

// Text in a code page (CP_ACP: the system's ANSI code page, 932 here).
std::string CodePageBytes(UINT codePage, const std::wstring& text) {
  const int size =
      WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
  return bytes;
}

// Notepad saves as the first four; the last two are in no form Tavo can write back.
enum class Encoding { Ansi, Utf8, Utf16, Utf16BigEndian, Utf16WithoutMark, Utf32 };
const char* Name(Encoding e) {
  switch (e) {
    case Encoding::Ansi: return "ANSI";
    case Encoding::Utf8: return "UTF-8";
    case Encoding::Utf16: return "UTF-16";
    case Encoding::Utf16BigEndian: return "UTF-16 big-endian";
    case Encoding::Utf16WithoutMark: return "UTF-16 without a mark";
    case Encoding::Utf32: return "UTF-32";
  }
  return "?";
}

std::string Swapped(std::string utf16) {
  for (size_t i = 0; i + 1 < utf16.size(); i += 2) std::swap(utf16[i], utf16[i + 1]);
  return utf16;
}

std::string Utf32Bytes(const std::wstring& text) {
  std::string bytes;
  for (const char c : Utf16Bytes(text)) {
    bytes.push_back(c);
    if (bytes.size() % 4 == 2) bytes.append(2, '\0');
  }
  return bytes;
}

std::string FileBytes(Encoding encoding, const std::wstring& text) {
  switch (encoding) {
    case Encoding::Ansi: return CodePageBytes(CP_ACP, text);
    case Encoding::Utf8: return "\xEF\xBB\xBF" + CodePageBytes(CP_UTF8, text);
    case Encoding::Utf16: return "\xFF\xFE" + Utf16Bytes(text);
    case Encoding::Utf16BigEndian: return "\xFE\xFF" + Swapped(Utf16Bytes(text));
    case Encoding::Utf16WithoutMark: return Utf16Bytes(text);
    case Encoding::Utf32: return Utf32Bytes(L"\xFEFF" + text);
  }
  return {};
}

std::wstring Replace(std::wstring text, const std::wstring& from, const std::wstring& to) {
  for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string Describe(HWND window) {
  const RECT r = Frame(window);
  return "window at " + std::to_string(r.left) + "," + std::to_string(r.top) + " size " +
         std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

MONITORINFO PrimaryMonitor() {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
  return info;
}

// Holds a file open with no sharing, as another program that locks it would.
class FileLock {
 public:
  explicit FileLock(const std::wstring& path)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~FileLock() { Release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Release() {
    if (held()) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_;
};

class WindowPositionTest : public ::testing::Test {
 protected:
  // Every test starts from a settings file of its own; whatever was there
  // before is put back afterwards.
  void SetUp() override {
    SetFavorites(place.path());
    CreateDirectoryW((RoamingAppData() + L"\\ZEV Project").c_str(), nullptr);
    CreateDirectoryW(SettingsFolder().c_str(), nullptr);
    if (PathExists(SettingsPath())) saved_ = ReadFileBytes(SettingsPath());
    RemoveSettings();
  }
  void TearDown() override {
    tavo.reset();
    RemoveSettings();
    if (saved_) WriteFileBytes(SettingsPath(), *saved_);
    SetFavorites(L"");
  }
  static void RemoveSettings() {
    SetFileAttributesW(SettingsPath().c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(SettingsPath().c_str());
  }

  HWND Start() {
    tavo = std::make_unique<TavoProcess>();
    const HWND main = tavo->WaitForMainWindow();
    EXPECT_NE(main, nullptr) << "Tavo's window did not appear";
    return main;
  }
  // Moves Tavo's window from this process and waits until it is there.
  void MoveTo(POINT at) {
    SetWindowPos(tavo->main(), nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ASSERT_TRUE(WaitUntil([&] { return IsAt(tavo->main(), at); })) << Describe(tavo->main());
  }
  // Presses Exit and waits for the process to end with code 0.
  void ExitAndWait() {
    tavo->Click(IDC_BUTTON_EXIT);
    DWORD code = 99;
    ASSERT_TRUE(tavo->WaitForExit(code)) << "Tavo did not exit";
    EXPECT_EQ(code, 0u);
  }
  // The error box Tavo shows, checked for its title, icon and button; it names
  // the settings file, after the system's text for code when one is given.
  void ExpectSettingsErrorBoxAndAnswerIt(std::optional<DWORD> code = std::nullopt) {
    const HWND box = tavo->WaitForDialog();
    ASSERT_NE(box, nullptr) << "no error box";
    const DialogView view = ReadDialog(box);
    EXPECT_EQ(view.title, L"Tavo");
    EXPECT_TRUE(view.hasIcon);
    EXPECT_EQ(view.buttons, std::vector<int>{IDOK});
    EXPECT_NE(view.text.find(L"Tavo.ini"), std::wstring::npos) << "box text: " << view.text.size() << " characters";
    if (code) {
      EXPECT_EQ(view.text.rfind(SystemText(*code), 0), 0u) << "not the system's text for error " << *code;
    }
    tavo->Answer(box, IDOK);
  }

  TestFolder place;
  std::unique_ptr<TavoProcess> tavo;

 private:
  std::optional<std::string> saved_;
};

TEST_F(WindowPositionTest, FirstStartOpensAtTheDesignPlaceAndWritesANewFileAtExit) {
  const POINT design{290, 162};
  ASSERT_NE(MonitorFromPoint(design, MONITOR_DEFAULTTONULL), nullptr) << "the design place is on the monitor here";
  const HWND main = Start();
  EXPECT_TRUE(IsAt(main, design)) << Describe(main);
  ExitAndWait();
  // A new file: ANSI without a mark, CR LF lines, one empty line after the section.
  EXPECT_EQ(ReadFileBytes(SettingsPath()), "[Window]\r\nTop=162\r\nLeft=290\r\n\r\n");
}

TEST_F(WindowPositionTest, ReopensWhereItWasClosed) {
  const MONITORINFO monitor = PrimaryMonitor();
  // On the monitor, and partly off it to the left with only its right-hand corners on it.
  const POINT places[] = {{123, 45}, {-200, monitor.rcMonitor.bottom - 100}};
  for (const POINT at : places) {
    Start();
    MoveTo(at);
    ExitAndWait();
    EXPECT_EQ(ReadFileBytes(SettingsPath()),
              "[Window]\r\nTop=" + std::to_string(at.y) + "\r\nLeft=" + std::to_string(at.x) + "\r\n\r\n");
    const HWND main = Start();
    EXPECT_TRUE(IsAt(main, at)) << "closed at " << at.x << "," << at.y << "; reopened " << Describe(main);
    ExitAndWait();
  }
}

TEST_F(WindowPositionTest, StoredPositionsAreReadOrReplacedByTheCentredPlace) {
  const MONITORINFO monitor = PrimaryMonitor();
  const RECT& m = monitor.rcMonitor;
  const std::wstring right = std::to_wstring(m.right), bottom = std::to_wstring(m.bottom);
  struct Case {
    const char* what;
    std::wstring file;
    std::optional<POINT> expected;  // none: centred on the work area
  };
  const Case cases[] = {
      {"decimal values", L"[Window]\r\nTop=300\r\nLeft=200\r\n", POINT{200, 300}},
      {"hexadecimal values, names in other cases", L"[WINDOW]\r\ntop=0x64\r\nLEFT=$C8\r\n", POINT{200, 100}},
      {"Top=abc gives the design top", L"[Window]\r\nTop=abc\r\nLeft=77\r\n", POINT{77, 162}},
      {"a missing Left gives the design left", L"[Window]\r\nTop=50\r\n", POINT{290, 50}},
      {"top-left corner alone on the monitor",
       L"[Window]\r\nTop=" + std::to_wstring(m.bottom - 10) + L"\r\nLeft=" + std::to_wstring(m.right - 10) + L"\r\n",
       POINT{m.right - 10, m.bottom - 10}},
      {"right of the monitor", L"[Window]\r\nTop=100\r\nLeft=" + right + L"\r\n", std::nullopt},
      {"below the monitor", L"[Window]\r\nTop=" + bottom + L"\r\nLeft=100\r\n", std::nullopt},
      {"on a monitor to the left, since removed", L"[Window]\r\nTop=200\r\nLeft=-1500\r\n", std::nullopt},
      // The parking place of a minimized window would hide the window: the design place instead.
      {"the minimized placement", L"[Window]\r\nTop=-32000\r\nLeft=-32000\r\n", POINT{290, 162}},
      {"far out", L"[Window]\r\nTop=$7FFFFFFF\r\nLeft=-2147483648\r\n", std::nullopt},
  };
  for (const Case& c : cases) {
    WriteFileBytes(SettingsPath(), FileBytes(Encoding::Ansi, c.file));
    const HWND main = Start();
    if (c.expected) {
      EXPECT_TRUE(IsAt(main, *c.expected))
          << c.what << ": expected " << c.expected->x << "," << c.expected->y << ", " << Describe(main);
    } else {
      EXPECT_TRUE(LiesCentredIn(Frame(main), monitor.rcWork)) << c.what << ": expected centred, " << Describe(main);
    }
    ExitAndWait();
  }
}

TEST_F(WindowPositionTest, HandWrittenLinesSurviveByteForByte) {
  const std::wstring keys =
      L"; 手書きの注記\r\n[前の節]\r\n名前=値\r\n\r\n[Window]\r\nWidth=500\r\ntop = {T}\r\nExtra=日本語\r\n"
      L"LEFT={L}\r\n\r\n[後]\r\nキー=値\r\n";
  // No keys yet: they are added after the section's last line.
  const std::wstring noKeys = L"[設定]\r\nA=1\r\n\r\n[window]\r\n; 位置\r\n\r\n[他]\r\nB=2\r\n";
  const std::wstring noKeysAfter =
      L"[設定]\r\nA=1\r\n\r\n[window]\r\n; 位置\r\nTop={T}\r\nLeft={L}\r\n\r\n[他]\r\nB=2\r\n";
  struct Case {
    Encoding encoding;
    std::wstring before, after;
  };
  const Case cases[] = {
      {Encoding::Ansi, keys, keys},
      {Encoding::Utf16, keys, keys},
      {Encoding::Utf8, keys, keys},
      {Encoding::Utf16BigEndian, keys, keys},
      {Encoding::Ansi, noKeys, noKeysAfter},
      {Encoding::Utf16, noKeys, noKeysAfter},
      {Encoding::Utf16BigEndian, noKeys, noKeysAfter},
  };
  const POINT moved{321, 234};
  for (const Case& c : cases) {
    const std::wstring before = Replace(Replace(c.before, L"{T}", L"100"), L"{L}", L"150");
    WriteFileBytes(SettingsPath(), FileBytes(c.encoding, before));
    Start();
    MoveTo(moved);
    ExitAndWait();
    const std::wstring after =
        Replace(Replace(c.after, L"{T}", std::to_wstring(moved.y)), L"{L}", std::to_wstring(moved.x));
    EXPECT_EQ(ReadFileBytes(SettingsPath()), FileBytes(c.encoding, after)) << Name(c.encoding);
  }
}

// A file in a form Tavo cannot write back as it was is not made worse: Tavo
// starts as without one and leaves it byte for byte.
TEST_F(WindowPositionTest, AFileInAFormItCannotWriteBackIsKeptByteForByte) {
  const POINT design{290, 162};
  const std::wstring text = L"; 手書き\r\n[Window]\r\nTop=300\r\nLeft=200\r\n\r\n[他]\r\nキー=値\r\n";
  for (const Encoding encoding : {Encoding::Utf16WithoutMark, Encoding::Utf32}) {
    const std::string bytes = FileBytes(encoding, text);
    WriteFileBytes(SettingsPath(), bytes);
    const HWND main = Start();
    EXPECT_TRUE(IsAt(main, design)) << Name(encoding) << ": " << Describe(main);
    MoveTo({321, 234});
    ExitAndWait();
    EXPECT_EQ(ReadFileBytes(SettingsPath()), bytes) << Name(encoding);
  }
}

TEST_F(WindowPositionTest, AFileThatCannotBeWrittenAtCloseIsReportedAndTheWindowClosesAllTheSame) {
  enum class Obstacle { LockedByAnotherProgram, ReadOnly };
  for (const Obstacle obstacle : {Obstacle::LockedByAnotherProgram, Obstacle::ReadOnly}) {
    const std::string content = "[Other]\r\nx=1\r\n\r\n[Window]\r\nTop=100\r\nLeft=150\r\n\r\n";
    RemoveSettings();
    WriteFileBytes(SettingsPath(), content);
    Start();
    MoveTo({321, 234});
    std::optional<FileLock> lock;
    if (obstacle == Obstacle::LockedByAnotherProgram) {
      lock.emplace(SettingsPath());
      ASSERT_TRUE(lock->held());
    } else {
      ASSERT_TRUE(SetFileAttributesW(SettingsPath().c_str(), FILE_ATTRIBUTE_READONLY));
    }
    tavo->Click(IDC_BUTTON_EXIT);
    // A read-only file is refused as a plain overwrite would refuse it.
    ExpectSettingsErrorBoxAndAnswerIt(obstacle == Obstacle::ReadOnly ? std::optional<DWORD>(ERROR_ACCESS_DENIED)
                                                                     : std::nullopt);
    DWORD code = 99;
    ASSERT_TRUE(tavo->WaitForExit(code)) << "the window stayed open";
    EXPECT_EQ(code, 0u);
    lock.reset();
    EXPECT_EQ(ReadFileBytes(SettingsPath()), content);
    EXPECT_EQ(FolderEntries(SettingsFolder()), std::vector<std::wstring>{L"Tavo.ini"}) << "nothing left beside it";
  }
}

TEST_F(WindowPositionTest, AFileThatCannotBeReadAtStartIsReportedAndTheOtherCreationStepsStillRun) {
  const std::string content = "[Window]\r\nTop=300\r\nLeft=200\r\n";
  WriteFileBytes(SettingsPath(), content);
  FileLock lock(SettingsPath());
  ASSERT_TRUE(lock.held());
  tavo = std::make_unique<TavoProcess>();
  ExpectSettingsErrorBoxAndAnswerIt();
  const HWND main = tavo->WaitForMainWindow();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(tavo->Caption(), L"Tavo - 作成場所 [" + place.path() + L"]");
  EXPECT_FALSE(tavo->IsEnabled(IDC_BUTTON_MAKE));
  EXPECT_TRUE(IsAt(main, POINT{290, 162})) << Describe(main);
  // Once the file is free again, the position is saved as usual.
  lock.Release();
  ExitAndWait();
  EXPECT_EQ(ReadFileBytes(SettingsPath()), "[Window]\r\nTop=162\r\nLeft=290\r\n");
}

TEST_F(WindowPositionTest, AMinimizedWindowStoresItsNormalPlace) {
  WriteFileBytes(SettingsPath(), "[Window]\r\nTop=100\r\nLeft=200\r\n");
  const HWND main = Start();
  ASSERT_TRUE(IsAt(main, POINT{200, 100})) << Describe(main);
  PostMessageW(main, WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ASSERT_TRUE(WaitUntil([&] { return IsIconic(main) != FALSE; }));
  // Closed from its taskbar button, as a minimized window is.
  PostMessageW(main, WM_CLOSE, 0, 0);
  DWORD code = 99;
  ASSERT_TRUE(tavo->WaitForExit(code));
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(ReadFileBytes(SettingsPath()), "[Window]\r\nTop=100\r\nLeft=200\r\n");
}

// Logging off, shutting down and the Restart Manager, delivered as Windows
// delivers them: WM_QUERYENDSESSION, then WM_ENDSESSION, each sent from
// another process and waited for with a timeout. Wine holds no program to a
// time for its answers, so the tests do, with Windows' rules: Microsoft's
// "WM_QUERYENDSESSION message" asks for TRUE at once, with any clean-up put
// off until WM_ENDSESSION, and its "WM_ENDSESSION message" says the session
// may end as soon as that returns, so the work is done before (with
// ENDSESSION_CLOSEAPP the program must close, saving without asking, and
// only then: the Restart Manager's "Guidelines for Applications");
// "Shutdown Changes for Windows Vista": an application that takes more than
// 5 s over either message is listed as blocking shutdown.
class SessionEndTest : public WindowPositionTest {
 protected:
  // Well under Windows' 5 s for an answer to come at all.
  static constexpr std::chrono::milliseconds kAnswerBound = 1s;
  // The close's side-file wait (2 s) fits, and so it stays within Windows' 5 s.
  static constexpr std::chrono::milliseconds kEndBound = 3s;
  // How long a box of Tavo is looked for. The box of an ordinary close with
  // the settings file held appears well within it (the last case below).
  static constexpr std::chrono::milliseconds kBoxWatch = 2s;

  static std::string Flags(UINT how) {
    char text[32];
    snprintf(text, sizeof(text), " (lParam 0x%x)", static_cast<unsigned>(how));
    return text;
  }
  // Sends message to Tavo's window as Windows does; the answer, or none when
  // it did not come within bound.
  std::optional<LRESULT> Send(UINT message, WPARAM wParam, LPARAM lParam, std::chrono::milliseconds bound) {
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(tavo->main(), message, wParam, lParam, SMTO_ABORTIFHUNG,
                             static_cast<UINT>(Stretched(bound).count()), &answer))
      return std::nullopt;
    return static_cast<LRESULT>(answer);
  }
  // The query, answered TRUE at once.
  void ExpectQueryAllowedAtOnce(UINT how) {
    EXPECT_EQ(Send(WM_QUERYENDSESSION, 0, static_cast<LPARAM>(how), kAnswerBound), std::optional<LRESULT>(TRUE))
        << "WM_QUERYENDSESSION" << Flags(how) << " not answered TRUE within " << kAnswerBound.count() << " ms";
  }
  // The end of the session: answered within its bound, then Tavo ends by itself.
  void ExpectEndToEndTavo(UINT how) {
    EXPECT_EQ(Send(WM_ENDSESSION, TRUE, static_cast<LPARAM>(how), kEndBound), std::optional<LRESULT>(0))
        << "WM_ENDSESSION(TRUE)" << Flags(how) << " not answered within " << kEndBound.count() << " ms";
    DWORD code = 99;
    ASSERT_TRUE(tavo->WaitForExit(code)) << "Tavo still runs after the end of the session";
    EXPECT_EQ(code, 0u);
  }
  void ExpectNoBox(const char* when) {
    const HWND box = tavo->WaitForDialog(kBoxWatch);
    EXPECT_EQ(box, nullptr) << "a box " << ::testing::PrintToString(WindowText(box)) << " " << when;
    if (box) tavo->Answer(box, IDOK);
  }
};

TEST_F(SessionEndTest, WithTheSettingsFileHeldTheQueryIsAllowedAtOnceWithoutABoxAndTheEndSavesOnceItIsFree) {
  const std::string content = "[Other]\r\nx=1\r\n\r\n[Window]\r\nTop=100\r\nLeft=150\r\n\r\n";
  WriteFileBytes(SettingsPath(), content);
  Start();
  MoveTo({111, 222});
  std::optional<FileLock> lock(std::in_place, SettingsPath());
  ASSERT_TRUE(lock->held());
  ExpectQueryAllowedAtOnce(ENDSESSION_LOGOFF);
  ExpectNoBox("at the query of a logoff");
  lock.reset();
  ExpectEndToEndTavo(ENDSESSION_LOGOFF);
  EXPECT_EQ(ReadFileBytes(SettingsPath()), "[Other]\r\nx=1\r\n\r\n[Window]\r\nTop=222\r\nLeft=111\r\n\r\n");

  // The same watch, in the same state, sees the box of an ordinary close: the
  // report of a close the user asked for stays as it was.
  Start();
  lock.emplace(SettingsPath());
  ASSERT_TRUE(lock->held());
  PostMessageW(tavo->main(), WM_CLOSE, 0, 0);
  const HWND box = tavo->WaitForDialog(kBoxWatch);
  ASSERT_NE(box, nullptr) << "no box within " << kBoxWatch.count() << " ms of an ordinary close";
  tavo->Answer(box, IDOK);
  DWORD code = 99;
  EXPECT_TRUE(tavo->WaitForExit(code));
}

TEST_F(SessionEndTest, EveryKindOfEndSavesThePositionAndEndsTavoWithoutABox) {
  struct Case {
    const char* what;
    UINT how;   // the flags in lParam
    bool held;  // the settings file held by another program as the session ends
  };
  const Case cases[] = {
      {"logoff", ENDSESSION_LOGOFF, false},
      {"shutdown or restart", 0, false},
      {"Restart Manager closing Tavo", ENDSESSION_CLOSEAPP, false},
      {"forced logoff", ENDSESSION_LOGOFF | ENDSESSION_CRITICAL, false},
      // Nobody is left to read a box: the position is lost, silently.
      {"logoff, settings file held", ENDSESSION_LOGOFF, true},
  };
  const std::string content = "[Window]\r\nTop=100\r\nLeft=150\r\n\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFileBytes(SettingsPath(), content);
    Start();
    MoveTo({123, 45});
    ExpectQueryAllowedAtOnce(c.how);
    std::optional<FileLock> lock;
    if (c.held) {
      lock.emplace(SettingsPath());
      ASSERT_TRUE(lock->held());
    }
    ExpectEndToEndTavo(c.how);
    lock.reset();
    EXPECT_EQ(ReadFileBytes(SettingsPath()), c.held ? content : "[Window]\r\nTop=45\r\nLeft=123\r\n\r\n");
    EXPECT_EQ(FolderEntries(SettingsFolder()), std::vector<std::wstring>{L"Tavo.ini"}) << "nothing left beside it";
  }
}

TEST_F(SessionEndTest, AnOpenBoxHoldsNothingUpAndTheOldShortcutIsKept) {
  enum class Box { OverwriteQuestion, ReportOfAFailedClose };
  for (const Box open : {Box::OverwriteQuestion, Box::ReportOfAFailedClose}) {
    SCOPED_TRACE(open == Box::OverwriteQuestion ? "the question whether to overwrite a.url"
                                                : "the report of a close with Tavo.ini held");
    WriteFileBytes(SettingsPath(), "[Window]\r\nTop=100\r\nLeft=150\r\n\r\n");
    WriteFileBytes(place / L"a.url", "old");
    Start();
    MoveTo({123, 45});
    if (open == Box::OverwriteQuestion) {
      tavo->SetText(IDC_EDIT_NAME, L"a");
      tavo->SetText(IDC_EDIT_URL, L"http://new/");
      ASSERT_TRUE(WaitUntil([&] { return tavo->IsEnabled(IDC_BUTTON_MAKE); }));
      tavo->Click(IDC_BUTTON_MAKE);
      ASSERT_NE(tavo->WaitForDialog(), nullptr) << "no question";
    } else {
      // Let go once the box is there: the file is free as the session ends.
      FileLock lock(SettingsPath());
      ASSERT_TRUE(lock.held());
      tavo->Click(IDC_BUTTON_EXIT);
      ASSERT_NE(tavo->WaitForDialog(), nullptr) << "no report";
    }
    ExpectQueryAllowedAtOnce(ENDSESSION_LOGOFF);
    ExpectEndToEndTavo(ENDSESSION_LOGOFF);
    EXPECT_EQ(ReadFileBytes(place / L"a.url"), "old");
    EXPECT_EQ(FolderEntries(place.path()), std::vector<std::wstring>{L"a.url"});
    EXPECT_EQ(ReadFileBytes(SettingsPath()), "[Window]\r\nTop=45\r\nLeft=123\r\n\r\n");
  }
}

TEST_F(SessionEndTest, ACancelledLogoffLeavesTavoRunningAndItSavesWhenClosedLater) {
  const std::string content = "[Window]\r\nTop=100\r\nLeft=150\r\n\r\n";
  WriteFileBytes(SettingsPath(), content);
  Start();
  MoveTo({111, 222});
  ExpectQueryAllowedAtOnce(ENDSESSION_LOGOFF);
  // Another program refused the logoff: WM_ENDSESSION(FALSE) follows.
  EXPECT_EQ(Send(WM_ENDSESSION, FALSE, static_cast<LPARAM>(ENDSESSION_LOGOFF), kAnswerBound),
            std::optional<LRESULT>(0));
  EXPECT_EQ(ReadFileBytes(SettingsPath()), content) << "the settings file was written before the session ended";
  ASSERT_TRUE(IsWindow(tavo->main())) << "the window is gone after a cancelled logoff";
  ExpectNoBox("after a cancelled logoff");
  MoveTo({321, 234});
  ExitAndWait();
  EXPECT_EQ(ReadFileBytes(SettingsPath()), "[Window]\r\nTop=234\r\nLeft=321\r\n\r\n");
}

}  // namespace
