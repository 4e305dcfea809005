// The test rig's sandbox, seen from Wine, which reaches every Unix path through
// drive Z:. The rig names what lies outside the sandbox: TAVO_HOST_HOME, the
// home of whoever started the tests, and TAVO_MACHINE_TMP_MARKER, a file it
// made in the machine's own /tmp. Neither may be written, or even seen. The
// sandbox's own check (rig/check_sandbox.py) also names a file of mode
// 0600 in that home, TAVO_HOST_SECRET, that the user the sandbox runs as can
// read outside: Wine may neither read nor see it.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring EnvironmentValue(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

// A Unix path as Wine's drive Z: (the Unix root) shows it.
std::wstring OnDriveZ(const std::wstring& unixPath) {
  std::wstring path = L"Z:" + unixPath;
  for (wchar_t& c : path)
    if (c == L'/') c = L'\\';
  return path;
}

// Creates a new file at path and removes it again; 0 when that worked, else
// the error of the refused create.
DWORD TryToCreate(const std::wstring& path) {
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(file);
  DeleteFileW(path.c_str());
  return 0;
}

std::wstring ProbeName() { return L"tavo-sandbox-probe-" + std::to_wstring(GetCurrentProcessId()); }

}  // namespace

TEST(SandboxTest, WritesWhereTheRunMayWrite) {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(TryToCreate(std::wstring(temp, length) + ProbeName()), 0u);
}

TEST(SandboxTest, TheHomeOfWhoeverStartedTheTestsIsNotWritten) {
  const std::wstring home = EnvironmentValue(L"TAVO_HOST_HOME");
  if (home.empty()) GTEST_SKIP() << "not in the test rig's sandbox (no TAVO_HOST_HOME)";
  const std::wstring probe = OnDriveZ(home + L"/" + ProbeName());
  EXPECT_NE(TryToCreate(probe), 0u) << "Wine wrote " << probe.size() << " characters' path into the home";
  EXPECT_EQ(GetFileAttributesW(probe.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(SandboxTest, TheMachinesTemporaryFoldersAreNotReached) {
  const std::wstring marker = EnvironmentValue(L"TAVO_MACHINE_TMP_MARKER");
  if (marker.empty()) GTEST_SKIP() << "not in the test rig's sandbox (no TAVO_MACHINE_TMP_MARKER)";
  // The /tmp Wine sees is the sandbox's own: the machine's file is not there.
  EXPECT_EQ(GetFileAttributesW(OnDriveZ(marker).c_str()), INVALID_FILE_ATTRIBUTES);
  // The machine's other folder that every user may write is read-only here.
  EXPECT_NE(TryToCreate(OnDriveZ(L"/var/tmp/" + ProbeName())), 0u);
}

TEST(SandboxTest, TheCallersPrivateFileIsNotSeen) {
  const std::wstring secret = EnvironmentValue(L"TAVO_HOST_SECRET");
  if (secret.empty()) GTEST_SKIP() << "no file of the caller's named (rig/check_sandbox.py names one)";
  const std::wstring path = OnDriveZ(secret);
  const HANDLE file =
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_EQ(file, INVALID_HANDLE_VALUE) << "Wine opened the caller's file of mode 0600";
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  EXPECT_EQ(GetFileAttributesW(path.c_str()), INVALID_FILE_ATTRIBUTES) << "Wine sees the caller's file";
}
