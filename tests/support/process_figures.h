// What this process holds (handles, GDI and USER objects, memory), counted the same way however
// the platform under it answers, for the soak run and the host's crash-safety tests.
#pragma once

#include <windows.h>

#include <string>

namespace quillet::testing {

// How a figure was counted: by the platform's own call, or, where the platform does not count
// it (Wine answers 0 to GetProcessHandleCount and "not implemented" to GetGuiResources), by
// looking at the objects themselves.
enum class FigureSource { kPlatform, kCounted, kUnavailable };

struct Figure {
  long value = 0;
  FigureSource source = FigureSource::kUnavailable;
};

struct ProcessFigures {
  Figure handles;
  Figure gdiObjects;
  Figure userObjects;
  Figure workingSetKb;
  Figure privateKb;
};

// The figures now. Take them at a quiet point: a worker that still runs holds its handles.
ProcessFigures MeasureProcess();

// "platform", "counted" or "n/a", for the table a soak prints.
const char* SourceName(FigureSource source);

}  // namespace quillet::testing
