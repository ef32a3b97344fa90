// The card number as the receipt prints it.
#pragma once

#include <string>

namespace quillet {

// The card number as a receipt prints it: every character but the last four replaced by "*",
// so "4506123456789012" is "************9012". The receipt goes home with the customer and to
// the POS, neither of which may hold a number that charges the card. A number of four
// characters or fewer is printed as it is.
std::string MaskCardNumber(const std::string& cardNumber);

}  // namespace quillet
