// "text/x-moz-url" as any bytes: the URL and title that come out hold no line
// end and no NUL, and are no longer than the bytes allow.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "components/LinkData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const MozUrl link = ParseMozUrl(bytes);
  for (const std::wstring* line : {&link.url, &link.title})
    if (line->find_first_of(L"\r\n") != std::wstring::npos || line->find(L'\0') != std::wstring::npos) std::abort();
  if (link.url.size() + link.title.size() > size / 2) std::abort();
  return 0;
}
