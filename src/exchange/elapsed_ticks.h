// ElapsedTicks: milliseconds between two readings of the tick counter, across its wrap.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>

namespace quillet {

// Every wait of the control measures time this way. The tick counter wraps after about 49.7
// days; a reading below the start means it has, and the control has always counted one tick
// less across the wrap, so every wait in the system agrees on the same limit.
inline DWORD ElapsedTicks(DWORD start, DWORD now) {
  return now >= start ? now - start : now - start - 1;
}

// The longest a wait sleeps in one go, whatever it waits for.
inline constexpr DWORD kLongestSleepMilliseconds = 1000;

// How long a wait that began at start, with a limit of limit ms, may sleep now: until one tick
// past the limit (a limit counts as reached once exceeded, or as the wait counts it, reached),
// at least one millisecond, at most kLongestSleepMilliseconds.
inline DWORD SleepToLimit(DWORD start, uint64_t limit) {
  const uint64_t elapsed = ElapsedTicks(start, GetTickCount());
  const uint64_t left = elapsed >= limit ? 1 : limit - elapsed + 1;
  return static_cast<DWORD>(std::min<uint64_t>(left, kLongestSleepMilliseconds));
}

}  // namespace quillet
