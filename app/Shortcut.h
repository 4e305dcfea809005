// What the Make command writes and says, without Windows.
#pragma once

#include <string>
#include <vector>

// The two lines of an Internet shortcut. The URL is cut at its first line
// break, so that text taken from a clipboard or a drop cannot add keys.
std::vector<std::wstring> ShortcutLines(const std::wstring& url);

// place is in folder form (ends in "\" or is empty); name is used as typed.
std::wstring ShortcutPath(const std::wstring& place, const std::wstring& name);

// "Tavo - 作成場所 [place]"
std::wstring PlaceCaption(const std::wstring& place);

std::wstring OverwriteQuestion(const std::wstring& path);
std::wstring MadeMessage(const std::wstring& place, const std::wstring& name);
std::wstring NotMadeMessage(const std::wstring& place, const std::wstring& name);
