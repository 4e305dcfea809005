// Known folders and the per-user data folder against the real registry and shell.
#include <gtest/gtest.h>

#include <optional>

#include "ZEV/Folders_win.h"
#include "ZEV/Win32Error.h"
#include "tests/win/WinTestSupport.h"

using namespace wintest;

namespace {

constexpr wchar_t kShellFolders[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

std::vector<BYTE> StringData(const std::wstring& text) {
  const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
  return std::vector<BYTE>(bytes, bytes + (text.size() + 1) * sizeof(wchar_t));
}

// The Shell Folders key as it is now, put back when this goes out of scope,
// so a test may change or delete it.
class ShellFoldersRestorer {
 public:
  ShellFoldersRestorer() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, KEY_READ, &key) != ERROR_SUCCESS) return;
    for (DWORD index = 0;; ++index) {
      wchar_t name[16384];
      DWORD nameLength = static_cast<DWORD>(std::size(name)), type = 0, size = 0;
      if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
      Value value{name, type, std::vector<BYTE>(size)};
      nameLength = static_cast<DWORD>(std::size(name));
      RegEnumValueW(key, index, name, &nameLength, nullptr, &type, value.data.data(), &size);
      values_.push_back(std::move(value));
    }
    RegCloseKey(key);
  }
  ~ShellFoldersRestorer() {
    RegDeleteTreeW(HKEY_CURRENT_USER, kShellFolders);
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr)) return;
    for (const auto& v : values_)
      RegSetValueExW(key, v.name.c_str(), 0, v.type, v.data.data(), static_cast<DWORD>(v.data.size()));
    RegCloseKey(key);
  }
  ShellFoldersRestorer(const ShellFoldersRestorer&) = delete;
  ShellFoldersRestorer& operator=(const ShellFoldersRestorer&) = delete;

 private:
  struct Value {
    std::wstring name;
    DWORD type;
    std::vector<BYTE> data;
  };
  std::vector<Value> values_;
};

// Sets (or with no data, deletes) the Favorites value of Shell Folders.
void SetFavoritesValue(DWORD type, const std::optional<std::vector<BYTE>>& data) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  if (data)
    RegSetValueExW(key, L"Favorites", 0, type, data->data(), static_cast<DWORD>(data->size()));
  else
    RegDeleteValueW(key, L"Favorites");
  RegCloseKey(key);
}

TEST(GetShellFolderPath, ReturnsAStringValueAsStoredInFolderForm) {
  ShellFoldersRestorer restorer;
  const std::wstring longFolder = L"C:\\" + std::wstring(300, L'f');
  const struct {
    const char* what;
    DWORD type;
    std::optional<std::vector<BYTE>> data;
    std::wstring expected;
  } cases[] = {
      {"plain string", REG_SZ, StringData(L"C:\\users\\お気に入り"), L"C:\\users\\お気に入り\\"},
      {"expandable string, unexpanded", REG_EXPAND_SZ, StringData(L"%USERPROFILE%\\Favorites"),
       L"%USERPROFILE%\\Favorites\\"},
      {"longer than a classic path", REG_SZ, StringData(longFolder), longFolder + L"\\"},
      {"empty string", REG_SZ, StringData(L""), L"\\"},
      {"no value", REG_SZ, std::nullopt, L"\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetFavoritesValue(c.type, c.data);
    EXPECT_EQ(GetShellFolderPath(kFavoritesShellFolder), c.expected);
  }
}

TEST(GetShellFolderPath, AValueOfAnotherTypeThrows) {
  ShellFoldersRestorer restorer;
  const struct {
    const char* what;
    DWORD type;
    std::vector<BYTE> data;
  } cases[] = {
      {"number", REG_DWORD, {1, 0, 0, 0}},
      {"bytes", REG_BINARY, {'C', 0, ':', 0, 0, 0}},
      {"list of strings", REG_MULTI_SZ, {'C', 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetFavoritesValue(c.type, c.data);
    SetLastError(0xdeadbeef);
    try {
      const std::wstring got = GetShellFolderPath(kFavoritesShellFolder);
      ADD_FAILURE() << "no error; got " << got.size() << " characters";
    } catch (const Win32Error& error) {
      EXPECT_EQ(error.code(), static_cast<DWORD>(ERROR_DATATYPE_MISMATCH));
    }
  }
}

TEST(GetShellFolderPath, AMissingKeyGivesEmptyText) {
  ShellFoldersRestorer restorer;
  // Wine makes the key again when the shell is asked for a folder: nothing in
  // between may do so.
  ASSERT_EQ(RegDeleteTreeW(HKEY_CURRENT_USER, kShellFolders), ERROR_SUCCESS);
  HKEY probe = nullptr;
  ASSERT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, kShellFolders, 0, KEY_READ, &probe), ERROR_SUCCESS);
  EXPECT_EQ(GetShellFolderPath(kFavoritesShellFolder), L"");
}

TEST(GetShellFolderPath, TheFavoritesEntryNamesTheFavoritesValue) {
  EXPECT_STREQ(ShellFolderNames.at(kFavoritesShellFolder), L"Favorites");
}

std::wstring Environment(const wchar_t* name) {
  wchar_t value[MAX_PATH + 1] = {};
  GetEnvironmentVariableW(name, value, MAX_PATH + 1);
  return value;
}

TEST(GetSpecialFolderPath, ReturnsTheFolderWithoutAFinalBackslash) {
  // The system also names these folders in the environment of every program.
  const struct {
    BYTE index;
    const wchar_t* variable;
  } cases[] = {{kRoamingAppDataFolder, L"APPDATA"}, {2, L"LOCALAPPDATA"}, {3, L"ProgramData"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    const std::wstring expected = Environment(c.variable);
    ASSERT_FALSE(expected.empty());
    const std::wstring got = GetSpecialFolderPath(c.index);
    EXPECT_EQ(_wcsicmp(got.c_str(), expected.c_str()), 0);
    EXPECT_NE(got.back(), L'\\');
    EXPECT_TRUE(IsDirectory(got));
  }
}

// Moves "ZEV Project" in the roaming folder aside for the test and back afterwards.
class PrepareAppDataFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppDataDir.clear();
    ASSERT_FALSE(roaming.empty());
    if (GetFileAttributesW(vendor.c_str()) != INVALID_FILE_ATTRIBUTES) {
      ASSERT_TRUE(MoveFileW(vendor.c_str(), aside.c_str()));
    }
  }
  void TearDown() override {
    SetFileAttributesW(vendor.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (IsDirectory(vendor))
      RemoveTree(vendor);
    else
      DeleteFileW(vendor.c_str());
    if (GetFileAttributesW(aside.c_str()) != INVALID_FILE_ATTRIBUTES) MoveFileW(aside.c_str(), vendor.c_str());
    AppDataDir.clear();
  }

  const std::wstring roaming = Environment(L"APPDATA");
  const std::wstring vendor = roaming + L"\\ZEV Project";
  const std::wstring aside = roaming + L"\\ZEV Project.aside-" + std::to_wstring(GetCurrentProcessId());
};

TEST_F(PrepareAppDataFolderTest, MakesBothLevelsAndSetsTheFolder) {
  ASSERT_FALSE(IsDirectory(vendor));
  EXPECT_TRUE(PrepareAppDataFolder(L"試験"));
  EXPECT_TRUE(IsDirectory(vendor + L"\\試験"));
  EXPECT_EQ(_wcsicmp(AppDataDir.c_str(), (vendor + L"\\試験\\").c_str()), 0);
  // A second start finds the folder made.
  AppDataDir.clear();
  EXPECT_TRUE(PrepareAppDataFolder(L"試験"));
  EXPECT_EQ(_wcsicmp(AppDataDir.c_str(), (vendor + L"\\試験\\").c_str()), 0);
}

TEST_F(PrepareAppDataFolderTest, FailsWhenTheVendorFolderIsAFile) {
  WriteFileBytes(vendor, "not a folder");
  EXPECT_FALSE(PrepareAppDataFolder(L"試験"));
  EXPECT_TRUE(IsFile(vendor)) << "the file is left alone";
  EXPECT_EQ(ReadFileBytes(vendor), "not a folder");
}

}  // namespace
