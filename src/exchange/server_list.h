// ServerList: the control's ordered list of payment-server address texts.
#pragma once

#include <string>
#include <vector>

namespace quillet {

// Dotted IPv4 address texts in the order they are tried; duplicates are kept. Held in memory
// only, by the control, and passed by reference to the links and tools that walk or reorder it.
using ServerList = std::vector<std::string>;

}  // namespace quillet
