// The list of network numbers (--net 3,5,9-12) on a fuzzed text: an
// accepted list holds numbers 0..127, each once, and written back with
// commas it parses to the same list; a refused one leaves the output alone.
//
// Input: the text.
#pragma once

#include <algorithm>

#include "fuzz/targets/support.h"
#include "transfer/line_scan.h"

namespace namelor::fuzz {

inline void RunNetList(const std::uint8_t* data, std::size_t size, Report& report) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<int> untouched{-1};
  std::vector<int> numbers = untouched;
  if (!ParseNetworkList(text, numbers)) {
    report.Check(numbers == untouched, "a refused list changed the output");
    return;
  }
  report.Check(!numbers.empty(), "an empty list accepted");
  std::vector<int> sorted = numbers;
  std::sort(sorted.begin(), sorted.end());
  report.Check(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end(), "a number twice");
  report.Check(sorted.front() >= 0 && sorted.back() <= 127, "a number outside 0..127");
  std::string written;
  for (int n : numbers) written += (written.empty() ? "" : ",") + std::to_string(n);
  std::vector<int> again;
  report.Check(ParseNetworkList(written, again) && again == numbers, "\"" + written + "\" parses to another list");
}

}  // namespace namelor::fuzz
