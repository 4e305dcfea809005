// The guarded save against real files, a second process and the current directory.
#include <gtest/gtest.h>

#include "ZEV/Files_win.h"
#include "ZEV/TextEncoding.h"
#include "ZEV/Win32Error.h"
#include "tests/win/WinTestSupport.h"

using namespace wintest;

namespace {

const std::vector<std::wstring> kLines = {L"[InternetShortcut]", L"URL=http://例.jp/"};

class SaveStringsGuardedTest : public ::testing::Test {
 protected:
  // Somewhere else than the program's folder, so a reset is visible.
  void SetUp() override { ASSERT_TRUE(SetCurrentDirectoryW(folder.path().c_str())); }
  // A folder that is current cannot be removed.
  void TearDown() override { SetCurrentDirectoryW(ProgramFolder().c_str()); }

  TestFolder folder;
  const std::wstring path = folder / L"リンク.url";
};

TEST_F(SaveStringsGuardedTest, WritesANewFileInEachEncodingAndResetsTheCurrentDirectory) {
  const struct {
    TextEncoding encoding;
    std::string bytes;
  } cases[] = {
      {TextEncoding::Utf16LE, "\xFF\xFE" + Utf16Bytes(L"[InternetShortcut]\r\nURL=http://例.jp/\r\n")},
      {TextEncoding::Utf8, "\xEF\xBB\xBF[InternetShortcut]\r\nURL=http://\xE4\xBE\x8B.jp/\r\n"},
      {TextEncoding::Ansi, "[InternetShortcut]\r\nURL=http://\x97\xE1.jp/\r\n"},  // code page 932
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.encoding));
    DeleteFileW(path.c_str());
    SetCurrentDirectoryW(folder.path().c_str());
    EXPECT_TRUE(SaveStringsGuarded(kLines, path, c.encoding));
    EXPECT_EQ(ReadFileBytes(path), c.bytes);
    EXPECT_EQ(CurrentDirectory(), ProgramFolder());
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::wstring>{L"リンク.url"});
  }
}

TEST_F(SaveStringsGuardedTest, OverwriteReplacesTheWholeContentAndLeavesNoTemporaryFile) {
  WriteFileBytes(path, std::string(1000, 'x'));
  EXPECT_TRUE(SaveStringsGuarded({L"a", L"b"}, path, TextEncoding::Utf16LE));
  EXPECT_EQ(ReadFileBytes(path), "\xFF\xFE" + Utf16Bytes(L"a\r\nb\r\n"));
  EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::wstring>{L"リンク.url"});
  EXPECT_EQ(CurrentDirectory(), ProgramFolder());
}

TEST_F(SaveStringsGuardedTest, RefusesAFileThatAnotherProgramHoldsOpenAndStillResetsTheCurrentDirectory) {
  const std::string before = "\xFF\xFE" + Utf16Bytes(L"[InternetShortcut]\r\nURL=http://old/\r\n");
  WriteFileBytes(path, before);
  {
    FileHolder holder(path);
    EXPECT_FALSE(SaveStringsGuarded(kLines, path, TextEncoding::Utf16LE));
    EXPECT_EQ(CurrentDirectory(), ProgramFolder());
  }
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::wstring>{L"リンク.url"});
}

// An indexer or a scanner opens a file just written for a fraction of a second.
TEST_F(SaveStringsGuardedTest, WaitsOutAnotherProgramsHoldOfAMomentAndWrites) {
  WriteFileBytes(path, "\xFF\xFE" + Utf16Bytes(L"[InternetShortcut]\r\nURL=http://old/\r\n"));
  FileHolder holder(path);
  holder.LetGoIn(200);
  EXPECT_TRUE(SaveStringsGuarded(kLines, path, TextEncoding::Utf16LE));
  EXPECT_EQ(ReadFileBytes(path), "\xFF\xFE" + Utf16Bytes(L"[InternetShortcut]\r\nURL=http://例.jp/\r\n"));
  EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::wstring>{L"リンク.url"});
  EXPECT_EQ(CurrentDirectory(), ProgramFolder());
}

// An empty creation place makes the shortcut's path a bare name.
TEST_F(SaveStringsGuardedTest, ABareNameIsWrittenInTheCurrentDirectoryNewAndOverAnOldFile) {
  for (const bool overOld : {false, true}) {
    SCOPED_TRACE(overOld);
    DeleteFileW(path.c_str());
    if (overOld) WriteFileBytes(path, std::string(1000, 'x'));
    ASSERT_TRUE(SetCurrentDirectoryW(folder.path().c_str()));
    EXPECT_TRUE(SaveStringsGuarded(kLines, L"リンク.url", TextEncoding::Utf16LE));
    EXPECT_EQ(ReadFileBytes(path), "\xFF\xFE" + Utf16Bytes(L"[InternetShortcut]\r\nURL=http://例.jp/\r\n"));
    EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::wstring>{L"リンク.url"});
  }
}

TEST_F(SaveStringsGuardedTest, AMissingFolderThrowsAndLeavesNothing) {
  const std::wstring missing = folder / L"gone";
  SetLastError(0xdeadbeef);
  try {
    SaveStringsGuarded(kLines, missing + L"\\a.url", TextEncoding::Utf16LE);
    ADD_FAILURE() << "no error for a folder that does not exist";
  } catch (const Win32Error& error) {
    EXPECT_EQ(error.code(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND)) << "the error is the failed call's own";
  }
  EXPECT_FALSE(IsDirectory(missing));
  EXPECT_TRUE(FolderEntries(folder.path()).empty());
}

TEST_F(SaveStringsGuardedTest, AReadOnlyFileThrowsAndStaysAsItWas) {
  const std::string before = "\xFF\xFE" + Utf16Bytes(L"[InternetShortcut]\r\nURL=http://old/\r\n");
  WriteFileBytes(path, before);
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  SetLastError(0xdeadbeef);
  try {
    SaveStringsGuarded(kLines, path, TextEncoding::Utf16LE);
    ADD_FAILURE() << "no error for a read-only file";
  } catch (const Win32Error& error) {
    EXPECT_EQ(error.code(), static_cast<DWORD>(ERROR_ACCESS_DENIED)) << "as a plain overwrite would be refused";
  }
  EXPECT_EQ(ReadFileBytes(path), before);
  EXPECT_EQ(FolderEntries(folder.path()), std::vector<std::wstring>{L"リンク.url"});
}

}  // namespace
