// The content of a dropped .url file or of "FileContents", as any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "components/LinkData.h"
#include "tests/common/Latin1.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::wstring url = ShortcutUrlFromBytes(bytes, Latin1Text);
  // The URL is the rest of one line of the content.
  if (url.find_first_of(L"\r\n") != std::wstring::npos || url.find(L'\0') != std::wstring::npos) std::abort();
  if (url.size() > bytes.size()) std::abort();
  return 0;
}
