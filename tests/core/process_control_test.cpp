// Tests of the two rules that read a host's ProcessControl: the transactions' and the tools'.
#include "core/process_control.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(ProcessControl, TransactionsAndToolsReadTheValueByTheirOwnRules) {
  struct Case {
    short value;
    bool showsDialog;
    bool isThreaded;
    bool toolShowsDialog;
  } cases[] = {{0, true, false, true},   {1, false, false, false}, {2, false, true, true},
               {3, false, false, true},  {-1, false, false, true}, {32767, false, false, true}};
  for (const Case& c : cases) {
    const ProcessControl mode(c.value);
    EXPECT_EQ(mode.ShowsDialog(), c.showsDialog) << "ShowsDialog of " << c.value;
    EXPECT_EQ(mode.IsThreaded(), c.isThreaded) << "IsThreaded of " << c.value;
    EXPECT_EQ(mode.ToolShowsDialog(), c.toolShowsDialog) << "ToolShowsDialog of " << c.value;
    EXPECT_EQ(mode.Value(), c.value) << "the host's value kept";
  }
}

}  // namespace
}  // namespace quillet
