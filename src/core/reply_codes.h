// What a Canadian debit reply's ISO and bank response codes say: the receipt's verdict and the
// outcome the control acts on.
#pragma once

#include <string>

namespace quillet {

// What the bank's answer means to the customer, by the reply's ISO response code.
enum class Verdict { kApproved, kNotApproved, kNotCompleted };

// 0, 8 and 10 are approvals; 5, 51, 54, 55, 57, 58, 61, 62, 65, 75, 82 and 92 refusals; any
// other number did not complete. A code without digits counts as 0, so it is worded as approved;
// a number too large for 32 bits is above 92 and did not complete.
Verdict VerdictOf(const std::string& isoRespCode);

// What a reply's codes say of the money. The bank code is covered by the server's MAC; the
// status text is not, and is never taken for an outcome on its own.
enum class CodesVerdict {
  kApproved,  // a bank code of digits below 050, and an ISO code (if any) worded as approved
  kDeclined,  // a bank code of digits from 050 on, and an ISO code (if any) not worded approved
  kUnclear,   // anything else: no bank code, one that is not a number, or codes that disagree
};
// bankRespCode without its leading white space; isoRespCode as the reply gave it (empty when it
// gave none), worded as the receipt words it.
CodesVerdict ReplyCodesVerdict(const std::string& bankRespCode, const std::string& isoRespCode);

}  // namespace quillet
