#include "app/Shortcut.h"

#include "ZEV/TextRules.h"
#include "app/Texts.h"

std::vector<std::wstring> ShortcutLines(const std::wstring& url) {
  return {L"[InternetShortcut]", L"URL=" + FirstLine(url)};
}

std::wstring ShortcutPath(const std::wstring& place, const std::wstring& name) { return place + name + L".url"; }

std::wstring PlaceCaption(const std::wstring& place) { return texts::kCaptionPrefix + place + texts::kCaptionSuffix; }

std::wstring OverwriteQuestion(const std::wstring& path) { return path + texts::kExistsSuffix; }

std::wstring MadeMessage(const std::wstring& place, const std::wstring& name) {
  return place + name + texts::kMadeSuffix;
}

std::wstring NotMadeMessage(const std::wstring& place, const std::wstring& name) {
  return place + name + texts::kNotMadeSuffix;
}
