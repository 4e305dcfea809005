// A drive with no room left: Make over an existing shortcut and the settings
// file at close both report the system's disk-full text, leave the old file
// as it was and leave no temporary file beside it.
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/FullDrive.h"
#include "tests/e2e/TavoFixture.h"

using namespace e2e;

namespace {

// The roaming application-data folder moved to folder while the object lives
// (Wine takes it from User Shell Folders first); put back afterwards.
class MovedRoamingFolder {
 public:
  explicit MovedRoamingFolder(const std::wstring& folder) {
    for (auto& v : values_) {
      v.before = Read(v);
      Write(v, folder);
    }
  }
  ~MovedRoamingFolder() {
    for (auto& v : values_) Write(v, v.before);
  }
  MovedRoamingFolder(const MovedRoamingFolder&) = delete;
  MovedRoamingFolder& operator=(const MovedRoamingFolder&) = delete;

 private:
  struct Value {
    const wchar_t* key;
    DWORD type;
    std::wstring before;  // empty: there was none
  };
  static std::wstring Read(const Value& v) {
    wchar_t data[MAX_PATH] = {};
    DWORD size = sizeof(data) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, v.key, L"AppData", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                     data, &size) != ERROR_SUCCESS)
      return {};
    return data;
  }
  static void Write(const Value& v, const std::wstring& folder) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, v.key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != 0) return;
    if (folder.empty())
      RegDeleteValueW(key, L"AppData");
    else
      RegSetValueExW(key, L"AppData", 0, v.type, reinterpret_cast<const BYTE*>(folder.c_str()),
                     static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  Value values_[2] = {
      {L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", REG_EXPAND_SZ, {}},
      {L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", REG_SZ, {}},
  };
};

class DiskFullTest : public TavoFixture {
 protected:
  void SetUp() override {
    TavoFixture::SetUp();
    drive = std::make_unique<FullDrive>(L'T');
    if (drive->refused()) GTEST_SKIP() << "cannot make a small full file system here: " << drive->why();
    ASSERT_TRUE(drive->mounted()) << drive->why();
  }
  void TearDown() override {
    TavoFixture::TearDown();  // Tavo ends first: nothing may hold the drive
    drive.reset();
  }
  // Makes the folders of path on the drive, writes bytes to it, then fills the drive.
  void PutThenFill(const std::wstring& path, const std::string& bytes) {
    for (size_t end = path.find(L'\\', 3); end != std::wstring::npos; end = path.find(L'\\', end + 1))
      CreateDirectoryW(path.substr(0, end).c_str(), nullptr);
    WriteFileBytes(path, bytes);
    ASSERT_EQ(drive->Fill(), static_cast<DWORD>(ERROR_DISK_FULL)) << "the drive did not fill up";
  }
  // The error report of a full disk for path, answered with OK.
  void ExpectDiskFullReport(const std::wstring& path) {
    const HWND report = tavo->WaitForDialog();
    ASSERT_NE(report, nullptr) << "no error report";
    const DialogView box = ReadDialog(report);
    EXPECT_EQ(box.text, SystemText(ERROR_DISK_FULL) + L"\r\n" + path);
    ExpectErrorBoxAndClose(box);
  }
  std::unique_ptr<FullDrive> drive;
};

TEST_F(DiskFullTest, MakeOverAnExistingShortcutReportsTheFullDiskAndKeepsTheOldFile) {
  const std::wstring folder = drive->root() + L"place";
  const std::wstring shortcut = folder + L"\\満杯.url";
  const std::string before = ShortcutBytes(L"http://kept/");
  PutThenFill(shortcut, before);
  SetFavorites(folder);
  Start();
  TypeFields(L"満杯", L"http://other/");
  const DialogView question = Make();
  EXPECT_EQ(question.text, shortcut + kExists);
  tavo->Answer(question.window, IDYES);
  ExpectDiskFullReport(shortcut);
  EXPECT_TRUE(WaitUntil([&] { return tavo->NoDialogOpen(); })) << "no result dialog follows";
  EXPECT_EQ(ReadFileBytes(shortcut), before);
  EXPECT_EQ(FolderEntries(folder), std::vector<std::wstring>{L"満杯.url"}) << "no temporary file is left";
}

TEST_F(DiskFullTest, SettingsAtCloseReportTheFullDiskAndTheWindowStillCloses) {
  const std::wstring roaming = drive->root() + L"roaming";
  const std::wstring settingsFolder = roaming + L"\\ZEV Project\\Tavo";
  const std::wstring settings = settingsFolder + L"\\Tavo.ini";
  const std::string before = "[Window]\r\nTop=90\r\nLeft=110\r\n";
  PutThenFill(settings, before);
  MovedRoamingFolder moved(roaming);
  ASSERT_EQ(RoamingAppData(), roaming) << "the roaming folder did not move";
  Start();
  tavo->BringToFront();
  tavo->PressAccessKey(L'X');
  ExpectDiskFullReport(settings);
  DWORD exitCode = 1234;
  ASSERT_TRUE(tavo->WaitForExit(exitCode)) << "the window did not close";
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(ReadFileBytes(settings), before);
  EXPECT_EQ(FolderEntries(settingsFolder), std::vector<std::wstring>{L"Tavo.ini"}) << "no temporary file is left";
}

}  // namespace
