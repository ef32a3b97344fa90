// Tests of what a Canadian debit reply's ISO and bank codes say: the receipt's verdict and the
// outcome the control acts on.
#include "core/reply_codes.h"

#include <gtest/gtest.h>

namespace quillet {
namespace {

TEST(Verdict, FollowsTheLeadingNumberOfTheIsoCode) {
  const struct {
    const char* iso;
    Verdict verdict;
  } cases[] = {{"00", Verdict::kApproved},     {"0", Verdict::kApproved},
               {"08", Verdict::kApproved},     {"10", Verdict::kApproved},
               {"10x", Verdict::kApproved},    {"05", Verdict::kNotApproved},
               {"51", Verdict::kNotApproved},  {"54", Verdict::kNotApproved},
               {"55", Verdict::kNotApproved},  {"57", Verdict::kNotApproved},
               {"58", Verdict::kNotApproved},  {"61", Verdict::kNotApproved},
               {"62", Verdict::kNotApproved},  {"65", Verdict::kNotApproved},
               {"75", Verdict::kNotApproved},  {"82", Verdict::kNotApproved},
               {"92", Verdict::kNotApproved},  {"01", Verdict::kNotCompleted},
               {"50", Verdict::kNotCompleted}, {"93", Verdict::kNotCompleted},
               {"-5", Verdict::kNotCompleted}, {"", Verdict::kApproved},
               {"x0", Verdict::kApproved}, {"99999999999", Verdict::kNotCompleted}};
  for (const auto& c : cases) {
    EXPECT_EQ(VerdictOf(c.iso), c.verdict) << "ISORespCode \"" << c.iso << "\"";
  }
}

// Only the bank code is under the server's MAC; the status must agree with it, and an ISO code
// worded the other way makes the outcome unclear.
TEST(ReplyCodesVerdict, SaysWhetherTheMoneyMoved) {
  const struct {
    const char* bank;
    const char* iso;
    CodesVerdict verdict;
  } cases[] = {
      {"001", "00", CodesVerdict::kApproved},   {"000", "", CodesVerdict::kApproved},
      {"049", "08", CodesVerdict::kApproved},   {"050", "05", CodesVerdict::kDeclined},
      {"899", "", CodesVerdict::kDeclined},     {"051", "12", CodesVerdict::kDeclined},
      {"001", "05", CodesVerdict::kUnclear},    {"050", "00", CodesVerdict::kUnclear},
      {"001", "12", CodesVerdict::kUnclear},    {"", "00", CodesVerdict::kUnclear},
      {"A01", "00", CodesVerdict::kUnclear},    {"0010", "00", CodesVerdict::kUnclear},
      {"-01", "00", CodesVerdict::kUnclear},    {"1", "00", CodesVerdict::kApproved},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplyCodesVerdict(c.bank, c.iso), c.verdict) << c.bank << " / " << c.iso;
  }
}

}  // namespace
}  // namespace quillet
