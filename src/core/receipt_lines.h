// The customer receipt of a Canadian debit call as text lines, in English or French.
#pragma once

#include <string>
#include <vector>

#include "core/canadian_fields.h"
#include "core/card_number_mask.h"
#include "core/reply_codes.h"

namespace quillet {

enum class ReceiptLanguage { kEnglish, kFrench };

// The moment a receipt is written, for the date and time the reply did not give.
struct LocalDateTime {
  int year = 0;  // four digits
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// Verdict and VerdictOf, the receipt's wording of the ISO code, are core/reply_codes.h's.
// MaskCardNumber, the card number as the receipt prints it, is core/card_number_mask.h's.

// A label left-aligned in 16 columns and an amount right-aligned in 10; neither is cut.
std::string AmountLine(const std::string& label, const std::string& amount);

// Counts one more line and names it: Line1 first.
std::string NextLineName(int& counter);

// The receipt's lines in order: 10, or 13 when the request had a tip. The card number is the
// track before its first "=", printed masked. The date and time are the reply's when it gave six
// characters for each, otherwise those of now.
std::vector<std::string> ReceiptLines(const CanadianFields& transaction,
                                      ReceiptLanguage language, const LocalDateTime& now);

}  // namespace quillet
