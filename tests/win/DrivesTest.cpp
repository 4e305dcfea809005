// Drive readiness and file existence against the drives Wine maps.
#include <gtest/gtest.h>

#include "ZEV/Files_win.h"
#include "tests/win/WinTestSupport.h"

using namespace wintest;

namespace {

// A drive letter that no drive answers to (Wine maps C: and Z: only).
std::wstring UnmappedDrive() {
  const DWORD mapped = GetLogicalDrives();
  for (wchar_t letter = L'Y'; letter > L'C'; --letter)
    if (!(mapped & (1u << (letter - L'A')))) return std::wstring{letter, L':'};
  return {};
}

TEST(IsDriveReady, AnswersByTheFirstCharacterAndTheDrive) {
  const std::wstring unmapped = UnmappedDrive();
  ASSERT_FALSE(unmapped.empty());
  const struct {
    std::wstring path;
    bool ready;
  } cases[] = {
      {L"\\", true},
      {L"\\\\server\\share\\a.url", true},
      {L"\\folder\\a.url", true},
      {L"1:\\a.url", false},
      {L"", false},
      {L"/a", false},
      {L"C:", true},
      {L"c:\\users", true},
      {L"Z:\\tmp", true},
      {unmapped, false},
      {unmapped + L"\\a.url", false},
  };
  for (const auto& c : cases) {
    const UINT modeBefore = SetErrorMode(0);
    SetErrorMode(modeBefore);
    EXPECT_EQ(IsDriveReady(c.path), c.ready) << "path: " << std::string(c.path.begin(), c.path.end());
    EXPECT_EQ(SetErrorMode(modeBefore), modeBefore) << "the error mode is restored";
  }
}

TEST(FileExistsOnReadyDrive, FindsFilesOnlyOnAReadyDrive) {
  TestFolder folder;
  WriteFileBytes(folder / L"a.url", "x");
  const std::wstring unmapped = UnmappedDrive();
  ASSERT_FALSE(unmapped.empty());
  const struct {
    std::wstring path;
    bool exists;
  } cases[] = {
      {folder / L"a.url", true},
      {folder / L"b.url", false},
      {folder.path(), false},
      {unmapped + L"\\a.url", false},
      {L"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FileExistsOnReadyDrive(c.path), c.exists) << "path: " << std::string(c.path.begin(), c.path.end());
}

}  // namespace
