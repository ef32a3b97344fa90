// Tests of the return codes' table: the six digits a response carries and the standard texts.
#include "core/return_codes.h"

#include <gtest/gtest.h>

#include <string>

namespace quillet {
namespace {

TEST(ReturnCodes, EveryCodeHasItsDigitsAndItsStandardText) {
  const struct {
    int code;
    const char* digits;
    const char* text;  // nullptr: none
  } cases[] = {
      {0, "000000", nullptr},
      {3002, "003002", "In Process!"},
      {3003, "003003", "Socket Error sending request"},
      {3004, "003004", "Socket already open or in use."},
      {3005, "003005", "Socket Creation failed"},
      {3006, "003006", "Socket Connection failed."},
      {3007, "003007", "Socket Connection Lost."},
      {3008, "003008", "TCP/IP Failed to Initialize!"},
      {3010, "003010", "Timeout Waiting for Server Response!"},
      {3011, "003011", "Connection Cancelled."},
      {3012, "003012",
       "128 bit CryptoAPI Failed. Requires IE5(or higher) with High Encryption Pack"},
      {3014, "003014", "Threaded Auth Started Expect Response Event."},
      {3016, "003016", "Get Host Address Failed!"},
      {3017, "003017", "Failed To Start Event Thread!"},
      {3018, "003018", "Failed To Start DNS Lookup Thread!"},
      {3050, "003050", nullptr},
      {3051, "003051", "No Connection to any Server!"},
      {3053, "003053", "CoInitialize failed on Worker Thread!"},
      {3054, "003054", "Bad Message Packet From Tenvora!"},
      {3055, "003055", nullptr},
      {3066, "003066", "The MerchantId Supplied does NOT match the PinPad SerialNo."},
      {3067, "003067", "Not a Canadian Debit Card."},
      {3009, "003009", nullptr},  // a caller's own code
      {123456, "123456", nullptr},
      {1234567, "1234567", nullptr},
      {-5, "-00005", nullptr},
  };
  for (const auto& c : cases) {
    const ReturnCode code = static_cast<ReturnCode>(c.code);
    EXPECT_EQ(ReturnCodeDigits(code), c.digits) << "digits of " << c.code;
    const char* text = ReturnCodeText(code);
    EXPECT_EQ(text == nullptr ? std::string("(none)") : std::string(text),
              c.text == nullptr ? std::string("(none)") : std::string(c.text))
        << "text of " << c.code;
    std::string described = std::to_string(c.code);
    if (c.text != nullptr) described.append(" ").append(c.text);
    EXPECT_EQ(DescribeReturnCode(code), described) << "how the trace names " << c.code;
  }
}

}  // namespace
}  // namespace quillet
