#include "ZEV/TextRules.h"

std::wstring RemoveTrailingBackslash(const std::wstring& path) {
  if (!path.empty() && path.back() == L'\\') return path.substr(0, path.size() - 1);
  return path;
}

bool IsValidFileName(const std::wstring& name) { return name.find_first_of(L"\\/:*?<>|") == std::wstring::npos; }

namespace {

wchar_t FoldAsciiLower(wchar_t c) { return (c >= L'A' && c <= L'Z') ? wchar_t(c - L'A' + L'a') : c; }

bool IsDigitOneToNine(wchar_t c) {
  // Windows also maps the superscript digits 1, 2 and 3 (COM¹ and the like).
  return (c >= L'1' && c <= L'9') || c == L'\u00B9' || c == L'\u00B2' || c == L'\u00B3';
}

}  // namespace

bool StartsWithIgnoringCase(const std::wstring& text, const std::wstring& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (FoldAsciiLower(text[i]) != FoldAsciiLower(prefix[i])) return false;
  return true;
}

bool EqualsIgnoringCase(const std::wstring& text, const std::wstring& other) {
  return text.size() == other.size() && StartsWithIgnoringCase(text, other);
}

bool IsDeviceName(const std::wstring& name) {
  // Windows looks at the part before the first dot, less trailing spaces.
  std::wstring base = name.substr(0, name.find(L'.'));
  base.erase(base.find_last_not_of(L' ') + 1);
  for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
    if (EqualsIgnoringCase(base, device)) return true;
  return base.size() == 4 && IsDigitOneToNine(base[3]) &&
         (StartsWithIgnoringCase(base, L"COM") || StartsWithIgnoringCase(base, L"LPT"));
}

std::wstring FirstLine(const std::wstring& text) { return text.substr(0, text.find_first_of(L"\r\n")); }
