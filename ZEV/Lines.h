// Where the lines of a text lie: lines end at CR LF, LF or a lone CR, as in the
// text files and data this program reads.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A line as the position of its first code unit and its length, without its end.
struct LineSpan {
  size_t start, length;
};

// The lines among count code units, unitAt(i) giving the i-th; a line end at
// the very end starts no further, empty line.
template <typename UnitAt>
std::vector<LineSpan> FindLines(size_t count, const UnitAt& unitAt) {
  std::vector<LineSpan> lines;
  size_t start = 0;
  for (size_t i = 0; i < count; ++i) {
    const auto unit = unitAt(i);
    if (unit != '\r' && unit != '\n') continue;
    lines.push_back({start, i - start});
    if (unit == '\r' && i + 1 < count && unitAt(i + 1) == '\n') ++i;
    start = i + 1;
  }
  if (start < count) lines.push_back({start, count - start});
  return lines;
}

// The lines of text, without their ends.
inline std::vector<std::wstring> SplitLines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  for (const LineSpan& line : FindLines(text.size(), [&text](size_t i) { return text[i]; }))
    lines.push_back(text.substr(line.start, line.length));
  return lines;
}
