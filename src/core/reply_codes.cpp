// What a Canadian debit reply's ISO and bank response codes say.
#include "core/reply_codes.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>

#include "core/amount_text.h"

namespace quillet {
namespace {

constexpr int kApprovals[] = {0, 8, 10};
constexpr int kRefusals[] = {5, 51, 54, 55, 57, 58, 61, 62, 65, 75, 82, 92};

template <size_t N>
bool Contains(const int (&values)[N], int value) {
  return std::find(std::begin(values), std::end(values), value) != std::end(values);
}

}  // namespace

// A code with no digits counts as 0; one too large for 32 bits is above 92.
Verdict VerdictOf(const std::string& isoRespCode) {
  const std::optional<std::int32_t> code = LeadingInteger(isoRespCode);
  if (!code) return Verdict::kNotCompleted;
  if (Contains(kApprovals, *code)) return Verdict::kApproved;
  if (Contains(kRefusals, *code)) return Verdict::kNotApproved;
  return Verdict::kNotCompleted;
}

CodesVerdict ReplyCodesVerdict(const std::string& bankRespCode, const std::string& isoRespCode) {
  constexpr size_t kBankCodeDigits = 3;
  constexpr int kFirstDecline = 50;
  // Blanks around the digits carry no meaning; the MAC was taken over the code as it came.
  const size_t first = bankRespCode.find_first_not_of(' ');
  const size_t last = bankRespCode.find_last_not_of(' ');
  const std::string code =
      first == std::string::npos ? std::string() : bankRespCode.substr(first, last - first + 1);
  if (code.empty() || code.size() > kBankCodeDigits ||
      code.find_first_not_of("0123456789") != std::string::npos) {
    return CodesVerdict::kUnclear;
  }
  const bool bankApproves = std::stoi(code) < kFirstDecline;
  // The receipt words the ISO code; a reply without one is judged by its bank code alone.
  if (!isoRespCode.empty() && (VerdictOf(isoRespCode) == Verdict::kApproved) != bankApproves) {
    return CodesVerdict::kUnclear;
  }
  return bankApproves ? CodesVerdict::kApproved : CodesVerdict::kDeclined;
}

}  // namespace quillet
