// Canadian debit calls as the tests of their rules start them, and the comparing of receipt
// lines. Each fixture makes CanadianFields or, for the tests of the debit library, any type that
// derives from it (CanadianTransaction).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/canadian_fields.h"
#include "core/receipt_lines.h"

namespace quillet::testing {

using Lines = std::vector<std::string>;

// The moment of a receipt whose reply gave no usable date or time.
inline constexpr LocalDateTime kNow = {2026, 3, 7, 9, 5, 2};

// A chequing sale of 12.50 as CheckRequest and the card read leave it, before the PIN entry.
template <class Fields = CanadianFields>
Fields Sale() {
  Fields t;
  t.merchantId = "70123456";
  t.tranCode = "Sale";
  t.purchase = "12.50";
  t.requestSeq = SequenceCounter(123);
  t.rawTrack = ";0123456789012345=25121201234567890?";
  return t;
}

// An approved chequing sale of 12.50 as the reply leaves the transaction.
template <class Fields = CanadianFields>
Fields ApprovedSale() {
  Fields t;
  t.tranCode = "Sale";
  t.account = "Checking";
  t.purchase = "12.50";
  t.authorize = "12.50";
  t.track2 = "4506123456789012=25121200000000000001";
  t.tranDate = "251224";
  t.tranTime = "143005";
  t.bankRespCode = "001";
  t.isoRespCode = "00";
  t.authCode = "123456";
  t.merchantId = "70123456";
  t.replySeq = SequenceCounter(124);
  return t;
}

// The same sale with a tip of 2.00 approved as 14.50 in all.
template <class Fields = CanadianFields>
Fields ApprovedSaleWithTip() {
  Fields t = ApprovedSale<Fields>();
  t.tipIncluded = true;
  t.gratuity = "2.00";
  t.authorize = "14.50";
  return t;
}

// A sale whose PIN entry ended before any reply: nothing of a reply, no account chosen.
template <class Fields = CanadianFields>
Fields SaleBeforeAnyReply() {
  Fields t;
  t.tranCode = "Sale";
  t.purchase = "12.50";
  t.track2 = "4506123456789012=25121200000000000001";
  t.merchantId = "70123456";
  return t;
}

// The fixtures' card number, which no receipt may carry, and the part of it that masking hides.
inline constexpr char kCardNumber[] = "4506123456789012";
inline constexpr char kHiddenDigits[] = "450612345678";

// Spaces shown as '_' so that a failure shows the columns.
inline std::string Visible(std::string line) {
  std::replace(line.begin(), line.end(), ' ', '_');
  return line;
}

inline void ExpectLines(const Lines& got, const Lines& want, const std::string& what) {
  EXPECT_EQ(got.size(), want.size()) << what << ": number of lines";
  for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    const std::string g = i < got.size() ? Visible(got[i]) : "<no line>";
    const std::string w = i < want.size() ? Visible(want[i]) : "<no line>";
    EXPECT_EQ(g, w) << what << ", Line" << i + 1;
  }
}

}  // namespace quillet::testing
