#include "ZEV/TextRules.h"

#include <algorithm>
#include <array>

std::wstring RemoveTrailingBackslash(const std::wstring& path) {
  if (!path.empty() && path.back() == L'\\') return path.substr(0, path.size() - 1);
  return path;
}

bool IsValidFileName(const std::wstring& name) { return name.find_first_of(L"\\/:*?<>|") == std::wstring::npos; }

namespace {

wchar_t FoldAsciiUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? wchar_t(c - L'a' + L'A') : c; }

bool IsDigitOneToNine(wchar_t c) {
  // Windows also maps the superscript digits 1, 2 and 3 (COM¹ and the like).
  return (c >= L'1' && c <= L'9') || c == L'\u00B9' || c == L'\u00B2' || c == L'\u00B3';
}

}  // namespace

bool IsDeviceName(const std::wstring& name) {
  // Windows looks at the part before the first dot, less trailing spaces.
  std::wstring base = name.substr(0, name.find(L'.'));
  base.erase(base.find_last_not_of(L' ') + 1);
  std::transform(base.begin(), base.end(), base.begin(), FoldAsciiUpper);

  static const std::array<const wchar_t*, 6> kPlain = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
  if (std::find(kPlain.begin(), kPlain.end(), base) != kPlain.end()) return true;
  if (base.size() != 4 || !IsDigitOneToNine(base[3])) return false;
  const std::wstring stem = base.substr(0, 3);
  return stem == L"COM" || stem == L"LPT";
}

std::wstring FirstLine(const std::wstring& text) { return text.substr(0, text.find_first_of(L"\r\n")); }
