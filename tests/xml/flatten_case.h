// A request and what its inspection must give: the flat pairs and the overrides taken out.
#pragma once

#include <string>

namespace quillet::testing {

// Writes the pair list with '|' standing for the FS byte, so that a table stays readable.
inline std::string Pairs(const char* text) {
  std::string out(text);
  for (char& c : out)
    if (c == '|') c = '\x1C';
  return out;
}

struct FlattenCase {
  const char* name;
  const char* xml;
  const char* pairs;  // '|' = FS
  const char* ipAddress;
  int ipPort;
};

}  // namespace quillet::testing
