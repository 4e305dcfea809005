// Readers of dropped link data that need no Windows: the content of an
// Internet shortcut, the file names in a file group descriptor and a file
// drop list, the "text/x-moz-url" pair and the plain-text rule. Every reader
// takes raw bytes as they came in a memory block, checks every bound, and
// answers "nothing" (empty text) for data that is short or malformed.
#pragma once

#include <string>
#include <string_view>

#include "ZEV/TextEncoding.h"

// Text up to its first NUL character.
std::wstring CutAtNul(const std::wstring& text);
// UTF-16LE bytes to text; an odd final byte is ignored, an unpaired surrogate becomes U+FFFD.
std::wstring TextFromUtf16LE(std::string_view bytes);
// Text by its byte-order mark (UTF-16LE or UTF-8, the mark removed); without
// one the bytes are in the ANSI code page.
std::wstring TextByMark(std::string_view bytes, const AnsiDecoder& ansi);

// The URL in the content of an Internet shortcut: after the first line that is
// "[InternetShortcut]" (any case), the rest of the first line that begins with
// "URL=" (any case), unless a line beginning with "[" comes first. Empty: none.
// The text counts up to its first NUL.
std::wstring ShortcutUrl(const std::wstring& content);
// ShortcutUrl of raw file bytes, decoded by TextByMark.
std::wstring ShortcutUrlFromBytes(std::string_view bytes, const AnsiDecoder& ansi);

// Plain text that names a link: "://" stands after its first character.
bool LooksLikeUrl(const std::wstring& text);

// "text/x-moz-url": UTF-16LE, the URL, a line break, the title.
struct MozUrl {
  std::wstring url;
  std::wstring title;
};
MozUrl ParseMozUrl(std::string_view utf16Bytes);

// The name in the first entry of a FILEGROUPDESCRIPTORW (wide) or
// FILEGROUPDESCRIPTORA block; empty when the block is short, lists no entry,
// or the name is empty or not ended within its field.
std::wstring FirstDescriptorName(std::string_view bytes, bool wide, const AnsiDecoder& ansi);
// The first path of a DROPFILES block (CF_HDROP), wide or ANSI as it says;
// empty when the block is short or the path is not ended within it.
std::wstring FirstDroppedFile(std::string_view bytes, const AnsiDecoder& ansi);

// True when the last component of path ends in ".url" in any letter case.
bool HasUrlExtension(const std::wstring& path);
// The last component of path without its extension: the shortcut's title.
std::wstring NameWithoutExtension(const std::wstring& path);
