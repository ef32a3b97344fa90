// How test messages print a ReturnCode: as its number, the way the response documents show it.
#pragma once

#include <ostream>

#include "exchange/cmd_response_record.h"

namespace quillet {

inline std::ostream& operator<<(std::ostream& os, ReturnCode code) {
  return os << static_cast<int>(code);
}

}  // namespace quillet
