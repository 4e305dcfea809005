// Tavo with the hook library that takes its file calls (file_calls.cpp) on its
// main thread from its first instruction on, and the log that library writes.
#pragma once

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ZEV/Lines.h"
#include "tests/e2e/Screen.h"
#include "tests/e2e/TavoFixture.h"
#include "tests/e2e/ThreadHook.h"

namespace e2e {

// An environment variable of this process, which Tavo inherits, set while the
// object lives.
class EnvironmentValue {
 public:
  EnvironmentValue(const wchar_t* name, const std::wstring& value) : name_(name) {
    SetEnvironmentVariableW(name, value.empty() ? nullptr : value.c_str());
  }
  ~EnvironmentValue() { SetEnvironmentVariableW(name_, nullptr); }
  EnvironmentValue(const EnvironmentValue&) = delete;
  EnvironmentValue& operator=(const EnvironmentValue&) = delete;

 private:
  const wchar_t* name_;
};

// The lines the hook library wrote, one call (or outcome) a line.
inline std::vector<std::wstring> LogLines(const std::wstring& path) {
  if (!PathExists(path)) return {};
  const std::string bytes = ReadFileBytes(path);
  std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
  std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(text.size() * sizeof(wchar_t)),
            reinterpret_cast<char*>(text.data()));
  return SplitLines(text);
}

inline bool Contains(const std::vector<std::wstring>& lines, const std::wstring& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The fields of a log line, split at its tabs.
inline std::vector<std::wstring> Fields(const std::wstring& line) {
  std::vector<std::wstring> fields;
  size_t start = 0;
  for (size_t tab; (tab = line.find(L'\t', start)) != std::wstring::npos; start = tab + 1)
    fields.push_back(line.substr(start, tab - start));
  fields.push_back(line.substr(start));
  return fields;
}

inline std::vector<std::wstring> Sorted(std::vector<std::wstring> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// What a folder holds, in order.
inline std::vector<std::wstring> SortedEntries(const std::wstring& folder) { return Sorted(FolderEntries(folder)); }

// What the hook library does to Tavo's file calls (file_calls.cpp says how).
struct FileCalls {
  DWORD replaceError = 0;         // the first replace's answer; 0: the system's replace runs
  std::wstring hold;              // "replacement", "backup", "both", "new", "target" or empty
  DWORD holdMs = 0;               // 0 holds until Tavo ends
  bool targetUnseenOnce = false;  // the first look at the replaced file after a failed replace is refused
  bool maxPathRule = false;       // Windows' MAX_PATH limit in force
};

class FileCallsFixture : public TavoFixture {
 protected:
  void StartWithFileCalls(const FileCalls& calls) {
    const auto set = [&](const wchar_t* name, const std::wstring& value) {
      environment_.push_back(std::make_unique<EnvironmentValue>(name, value));
    };
    set(L"TAVO_TEST_REPLACE_ERROR", calls.replaceError ? std::to_wstring(calls.replaceError) : L"");
    set(L"TAVO_TEST_HOLD", calls.hold);
    set(L"TAVO_TEST_HOLD_MS", calls.holdMs ? std::to_wstring(calls.holdMs) : L"");
    set(L"TAVO_TEST_UNSEEN", calls.targetUnseenOnce ? L"1" : L"");
    set(L"TAVO_TEST_MAX_PATH", calls.maxPathRule ? L"1" : L"");
    set(L"TAVO_TEST_CALL_LOG", logPath);
    tavo = std::make_unique<TavoProcess>(L"", TavoProcess::StartMode::Suspended);
    hook_ = std::make_unique<ThreadHook>(L"file_calls.dll", WH_CBT, "TakeFileCalls", tavo->mainThreadId());
    ASSERT_TRUE(hook_->set());
    tavo->Resume();
    ASSERT_NE(tavo->WaitForMainWindow(), nullptr);
    ASSERT_TRUE(Contains(Log(), L"redirected\tReplaceFileW")) << "the hook library did not take the calls";
  }
  std::vector<std::wstring> Log() const { return LogLines(logPath); }

  TestFolder logFolder;
  const std::wstring logPath = logFolder / L"calls.log";

 private:
  std::vector<std::unique_ptr<EnvironmentValue>> environment_;
  std::unique_ptr<ThreadHook> hook_;
};

}  // namespace e2e
