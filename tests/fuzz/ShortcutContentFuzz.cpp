// The content of a dropped .url file or of "FileContents", as any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "components/LinkData.h"

namespace {

std::wstring Latin1(std::string_view bytes) {
  std::wstring text;
  for (char c : bytes) text.push_back(static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::wstring url = ShortcutUrlFromBytes(bytes, Latin1);
  // The URL is the rest of one line of the content.
  if (url.find_first_of(L"\r\n") != std::wstring::npos || url.find(L'\0') != std::wstring::npos) std::abort();
  if (url.size() > bytes.size()) std::abort();
  return 0;
}
