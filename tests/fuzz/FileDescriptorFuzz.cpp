// The file lists of a drop: FILEGROUPDESCRIPTOR (both forms) and DROPFILES.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "components/LinkData.h"
#include "tests/common/Latin1.h"

namespace {

void CheckName(const std::wstring& name, size_t limit) {
  if (name.size() > limit || name.find(L'\0') != std::wstring::npos) std::abort();
  if (HasUrlExtension(name) && NameWithoutExtension(name).size() + 4 > name.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckName(FirstDescriptorName(bytes, true, Latin1Text), 259);
  CheckName(FirstDescriptorName(bytes, false, Latin1Text), 259);
  CheckName(FirstDroppedFile(bytes, Latin1Text), size);
  return 0;
}
