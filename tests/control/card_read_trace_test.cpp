// The card read's line in the trace, with the simulated PIN pad on a null-modem pair: whatever
// track the pad hands over, the line names no more of it than the card number's last four digits.
#include "debit/canadian_transaction.h"

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/text.h"
#include "tests/pinpad/pad_test_support.h"
#include "tests/support/trace_files.h"
#include "trace/trace.h"
#include "trace/trace_settings.h"
#include "ui/message_pump.h"

namespace quillet {
namespace {

std::wstring TraceFolder() {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  return std::wstring(temp) + L"quillet-card-read-trace-" + std::to_wstring(GetCurrentProcessId());
}

// What the line says after "number ending ", up to its end.
std::string NumberEnding(const std::string& text) {
  const std::string mark = "card read: ";
  const size_t line = text.find(mark);
  if (line == std::string::npos) return "<no card read line>";
  const std::string ending = "number ending ";
  const size_t at = text.find(ending, line);
  if (at == std::string::npos) return "";
  const size_t from = at + ending.size();
  return text.substr(from, text.find("\r\n", from) - from);
}

// Tracks of one card (number 4761739001010010, a service code of no debit card) in the forms a
// reader may hand over: track 2 with "=", track 2 with the "D" separator, track 1.
TEST(CanadianCardRead, TheTraceNamesNoMoreOfTheTrackThanTheCardNumbersLastFour) {
  const char* tracks[] = {
      ";4761739001010010=25121019876543210?",
      ";4761739001010010D25121019876543210?",
      "%B4761739001010010^DOE/JANE^25121019876543210?",
  };
  const std::wstring folder = TraceFolder();
  for (const char* track : tracks) {
    testing::SerialPair pair(testing::kFirstTestPort);
    ASSERT_TRUE(pair.ok()) << pair.error();
    SimulatedPinPad pad;
    SimPadState state;
    state.cardTrack = track;
    pad.SetState(state);
    ASSERT_TRUE(pad.Start(pair.padPort())) << pad.GetErrorText();

    TraceSettings settings;
    settings.level = TraceLevel::kNormal;
    settings.folder = folder;
    ApplyTraceSettings(settings);
    PlainWaitPump plain;
    const PinPadAccess pads{plain, &::CreateFileA, testing::ShortTimings()};
    CanadianTransaction transaction;
    transaction.comPort = pair.hostPort();
    CancelFlag cancel{false};
    const bool read = transaction.SwipeCard(pads, kSwipeSeconds, cancel, plain);
    ApplyTraceSettings(TraceSettings());
    pad.Stop();

    const std::string text = testing::TraceTextIn(folder);
    for (const std::wstring& file : testing::TraceFilesIn(folder)) DeleteFileW(file.c_str());
    ASSERT_TRUE(read) << track << ": " << transaction.GetErrorText();
    const std::string ending = NumberEnding(text);
    const bool digits = std::any_of(ending.begin(), ending.end(),
                                    [](char c) { return c >= '0' && c <= '9'; });
    EXPECT_TRUE(ending == "0010" || !digits)
        << track << ": the line ends in \"" << ending << "\", not the card number's last four";
    for (const char* rest : {"3210", "DOE/JANE", "98765"}) {
      EXPECT_EQ(ending.find(rest), std::string::npos) << track << ": " << rest << " in " << text;
    }
  }
  RemoveDirectoryW(folder.c_str());
}

}  // namespace
}  // namespace quillet
