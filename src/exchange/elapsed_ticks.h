// ElapsedTicks: milliseconds between two readings of the tick counter, across its wrap.
#pragma once

#include <windows.h>

namespace quillet {

// Every wait of the control measures time this way. The tick counter wraps after about 49.7
// days; a reading below the start means it has, and the control has always counted one tick
// less across the wrap, so every wait in the system agrees on the same limit.
inline DWORD ElapsedTicks(DWORD start, DWORD now) {
  return now >= start ? now - start : now - start - 1;
}

}  // namespace quillet
