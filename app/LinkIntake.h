// The clipboard rule of the link intake, without Windows.
#pragma once

#include <string>

// The URL that clipboard text gives: the whole text when it begins with
// "http", "h" and the text when it begins with "ttp" (case matters, nothing
// trimmed); empty when it gives none.
std::wstring ClipboardUrl(const std::wstring& text);
