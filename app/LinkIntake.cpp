#include "app/LinkIntake.h"

std::wstring ClipboardUrl(const std::wstring& text) {
  if (text.compare(0, 4, L"http") == 0) return text;
  // A selection made from a link often misses its first letter.
  if (text.compare(0, 3, L"ttp") == 0) return L"h" + text;
  return {};
}
