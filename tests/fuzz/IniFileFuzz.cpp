// The settings-file model over any bytes. Properties checked:
// - an untouched file is written back as the same bytes, except that every
//   line end becomes CR LF (and a last line gets one);
// - a file that cannot be written back so (NUL bytes without a mark, UTF-32,
//   UTF-16 with an odd byte at its end) stays byte for byte, whatever is
//   written to it;
// - what it writes reads back as the same lines;
// - writing the two position values keeps every other line, in order and byte
//   for byte, and reads back as the values written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ZEV/IniFile.h"
#include "tests/common/Latin1.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

// The file with every line end (CR LF, LF, CR) as CR LF and one after the last
// line, worked out by code unit: an independent account of what Serialize does.
std::string NormalisedLineEnds(const std::string& bytes) {
  size_t mark = 0, width = 1;
  bool bigEndian = false;
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) mark = 3;
  if (bytes.compare(0, 2, "\xFF\xFE") == 0) mark = 2, width = 2;
  if (bytes.compare(0, 2, "\xFE\xFF") == 0) mark = 2, width = 2, bigEndian = true;
  std::vector<std::string> units;
  for (size_t i = mark; i + width <= bytes.size(); i += width) units.push_back(bytes.substr(i, width));
  const auto unit = [&](char c) {
    if (width == 1) return std::string(1, c);
    return bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
  };
  const std::string cr = unit('\r'), lf = unit('\n');
  std::string out = bytes.substr(0, mark);
  bool lineOpen = false;
  for (size_t i = 0; i < units.size(); ++i) {
    if (units[i] == cr || units[i] == lf) {
      out += cr + lf;
      if (units[i] == cr && i + 1 < units.size() && units[i + 1] == lf) ++i;
      lineOpen = false;
    } else {
      out += units[i];
      lineOpen = true;
    }
  }
  if (lineOpen) out += cr + lf;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  const IniFile read(bytes, Latin1());
  if (read.keptAsIs()) {
    Require(read.Lines().empty());
    IniFile changed(bytes, Latin1());
    changed.WriteInteger(L"Window", L"Top", 1);
    Require(changed.Serialize() == bytes);
    return 0;
  }
  const std::string written = read.Serialize();
  Require(written == NormalisedLineEnds(bytes));
  const IniFile reread(written, Latin1());
  Require(reread.Lines() == read.Lines());
  Require(reread.LineBytes() == read.LineBytes());
  Require(reread.Serialize() == written);

  // Values from the input, so that negative and wide ones are tried too.
  uint32_t mix[2] = {0, 0};
  for (size_t i = 0; i < size; ++i) mix[i % 2] = mix[i % 2] * 31u + data[i];
  const int top = static_cast<int32_t>(mix[1]), left = static_cast<int32_t>(mix[0]);
  IniFile changed(bytes, Latin1());
  const auto topLine = changed.KeyLine(L"Window", L"Top");
  const auto leftLine = changed.KeyLine(L"Window", L"Left");
  changed.WriteInteger(L"Window", L"Top", top);
  changed.WriteInteger(L"Window", L"Left", left);
  const IniFile after(changed.Serialize(), Latin1());
  Require(after.ReadInteger(L"window", L"TOP", top ^ 1) == top);
  Require(after.ReadInteger(L"WINDOW", L"left", left ^ 1) == left);

  // The lines before, less the two that held the values, are found in order
  // among the lines after; at most five lines are new.
  const std::vector<std::string> before = read.LineBytes(), now = after.LineBytes();
  size_t kept = 0, at = 0;
  for (size_t i = 0; i < before.size(); ++i) {
    if ((topLine && i == *topLine) || (leftLine && i == *leftLine)) continue;
    while (at < now.size() && now[at] != before[i]) ++at;
    Require(at < now.size());
    ++at, ++kept;
  }
  const size_t owned = (topLine ? 1 : 0) + (leftLine ? 1 : 0);
  Require(now.size() <= kept + owned + 5);
  return 0;
}
