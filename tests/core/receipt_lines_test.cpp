// Tests of the receipt's lines in both languages: their order, columns and words, and the card
// number shown only by its last four digits.
#include "core/receipt_lines.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/core/canadian_fixtures.h"

namespace quillet {
namespace {

using testing::ApprovedSale;
using testing::ApprovedSaleWithTip;
using testing::ExpectLines;
using testing::kCardNumber;
using testing::kHiddenDigits;
using testing::kNow;
using testing::Lines;
using testing::SaleBeforeAnyReply;
using testing::Visible;

// The amount lines as their two columns: the label in 16, the amount right-aligned in 10.
const std::string kChequing1250 = std::string("ACCT: CHEQUING  ") + "   $ 12.50";

TEST(ReceiptLines, ChequingSaleWithoutTip) {
  ExpectLines(ReceiptLines(ApprovedSale(), ReceiptLanguage::kEnglish, kNow),
              {"TYPE: PURCHASE", "", kChequing1250, "", "CARD NUMBER: ************9012",
               "DATE/TIME: 25/12/24 14:30:05", "REFERENCE #: 70123456 0010011240 S",
               "AUTHOR. #: 123456", "", "00 APPROVED - THANK YOU 001"},
              "approved sale");
}

TEST(ReceiptLines, SaleWithTipHasThirteenLines) {
  ExpectLines(
      ReceiptLines(ApprovedSaleWithTip(), ReceiptLanguage::kEnglish, kNow),
      {"TYPE: PURCHASE", "", kChequing1250, std::string("TIP             ") + "    $ 2.00", "",
       std::string("TOTAL AMOUNT    ") + "   $ 14.50", "", "CARD NUMBER: ************9012",
       "DATE/TIME: 25/12/24 14:30:05", "REFERENCE #: 70123456 0010011240 S", "AUTHOR. #: 123456",
       "", "00 APPROVED - THANK YOU 001"},
      "sale with a tip");
}

TEST(ReceiptLines, FrenchHasTheSameLinesInTheSameOrder) {
  ExpectLines(ReceiptLines(ApprovedSaleWithTip(), ReceiptLanguage::kFrench, kNow),
              {"TYPE: ACHAT", "", std::string("COMPTE: CHEQUE  ") + "   $ 12.50",
               std::string("POURBOIRE       ") + "    $ 2.00", "",
               std::string("MONTANT TOTAL   ") + "   $ 14.50", "", "NO.DE CARTE: ************9012",
               "DATE/HEURE: 25/12/24 14:30:05", "# REFERENCE: 70123456 0010011240 S",
               "# AUTOR.: 123456", "", "00 APPROUVEE - MERCI 001"},
              "French sale with a tip");
  CanadianFields refund = SaleBeforeAnyReply();
  refund.tranCode = "Return";
  refund.account = "Savings";
  ExpectLines(ReceiptLines(refund, ReceiptLanguage::kFrench, kNow),
              {"TYPE: REMISE", "", std::string("COMPTE: EPARGNE ") + "        $ ", "",
               "NO.DE CARTE: ************9012", "DATE/HEURE: 26/03/07 09:05:02",
               "# REFERENCE: 70123456", "# AUTOR.: ", "", "   OPERATION NON EXECUTEE"},
              "French savings refund before any reply");
  refund.cancelled = true;
  EXPECT_EQ(ReceiptLines(refund, ReceiptLanguage::kFrench, kNow).back(), "   OPERATION ANNULEE");
}

// The French result line for each verdict, in full, from the approved sale.
TEST(ReceiptLines, FrenchVerdictsAreWrittenInFull) {
  const struct {
    const char* isoRespCode;
    const char* bankRespCode;
    const char* result;
  } cases[] = {{"05", "050", "05 OPERATION REFUSEE 050"},
               {"91", "001", "91 OPERATION NON COMPLETEE 001"},
               {"00", "001", "00 APPROUVEE - MERCI 001"}};
  for (const auto& c : cases) {
    CanadianFields t = ApprovedSale();
    t.isoRespCode = c.isoRespCode;
    t.bankRespCode = c.bankRespCode;
    const Lines lines = ReceiptLines(t, ReceiptLanguage::kFrench, kNow);
    ASSERT_EQ(lines.size(), 10u) << "ISORespCode " << c.isoRespCode;
    EXPECT_EQ(Visible(lines.back()), Visible(c.result)) << "ISORespCode " << c.isoRespCode;
  }
}

// The lines that change with the transaction, each case from the approved sale.
TEST(ReceiptLines, LinesFollowTheTransaction) {
  const struct {
    const char* name;
    void (*change)(CanadianFields&);
    size_t line;  // from 1
    const char* text;
  } cases[] = {
      {"partial approval shows what was authorised",
       [](CanadianFields& t) { t.authorize = "10.00"; }, 3, "ACCT: CHEQUING     $ 10.00"},
      {"savings", [](CanadianFields& t) { t.account = "Savings"; }, 3,
       "ACCT: SAVINGS      $ 12.50"},
      {"a long amount is not cut",
       [](CanadianFields& t) { t.authorize = t.purchase = "123456789.00"; }, 3,
       "ACCT: CHEQUING  $ 123456789.00"},
      {"refund", [](CanadianFields& t) { t.tranCode = "Return"; }, 1, "TYPE: REFUND"},
      {"any other code is a refund", [](CanadianFields& t) { t.tranCode = "sale"; }, 1,
       "TYPE: REFUND"},
      {"a track without \"=\" is all card number",
       [](CanadianFields& t) { t.track2 = "4506123456789012"; }, 5,
       "CARD NUMBER: ************9012"},
      {"date of another length: today's", [](CanadianFields& t) { t.tranDate = "20251224"; },
       6, "DATE/TIME: 26/03/07 14:30:05"},
      {"time of another length: now's", [](CanadianFields& t) { t.tranTime = "1430"; }, 6,
       "DATE/TIME: 25/12/24 09:05:02"},
      {"neither from the reply", [](CanadianFields& t) { t.tranDate = t.tranTime = ""; }, 6,
       "DATE/TIME: 26/03/07 09:05:02"},
      {"no bank code: the merchant id alone", [](CanadianFields& t) { t.bankRespCode = ""; },
       7, "REFERENCE #: 70123456"},
      {"declined",
       [](CanadianFields& t) {
         t.isoRespCode = "05";
         t.bankRespCode = "050";
       },
       10, "05 TRANSACTION NOT APPROVED 050"},
      {"a code outside both lists", [](CanadianFields& t) { t.isoRespCode = "91"; }, 10,
       "91 TRANSACTION NOT COMPLETED 001"},
      // An ISO code without digits counts as 0.
      {"no ISO code", [](CanadianFields& t) { t.isoRespCode = ""; }, 10,
       " APPROVED - THANK YOU 001"},
      // Without an ISO code the bank code words it: a decline never reads as approved.
      {"no ISO code, a declining bank code",
       [](CanadianFields& t) {
         t.isoRespCode = "";
         t.bankRespCode = "050";
       },
       10, " TRANSACTION NOT APPROVED 050"},
      {"no bank code, not cancelled", [](CanadianFields& t) { t.bankRespCode = ""; }, 10,
       "   TRANSACTION NOT COMPLETED"},
      {"no bank code, cancelled",
       [](CanadianFields& t) {
         t.bankRespCode = "";
         t.cancelled = true;
       },
       10, "   TRANSACTION CANCELLED"},
      {"a bank code wins over the cancel", [](CanadianFields& t) { t.cancelled = true; }, 10,
       "00 APPROVED - THANK YOU 001"},
  };
  for (const auto& c : cases) {
    CanadianFields t = ApprovedSale();
    c.change(t);
    const Lines lines = ReceiptLines(t, ReceiptLanguage::kEnglish, kNow);
    ASSERT_EQ(lines.size(), 10u) << c.name;
    EXPECT_EQ(Visible(lines[c.line - 1]), Visible(c.text)) << c.name << ", Line" << c.line;
  }
}

// Every receipt the fixtures make, in both languages: the card number appears on no line, not
// even as the digits before its last four.
TEST(ReceiptLines, NeverHoldTheWholeCardNumber) {
  const struct {
    const char* name;
    CanadianFields (*make)();
  } cases[] = {
      {"approved sale", ApprovedSale},
      {"sale with a tip", ApprovedSaleWithTip},
      {"before any reply", SaleBeforeAnyReply},
      {"a track without \"=\"",
       [] {
         CanadianFields t = ApprovedSale();
         t.track2 = kCardNumber;
         return t;
       }},
  };
  for (const auto& c : cases) {
    for (const ReceiptLanguage language : {ReceiptLanguage::kEnglish, ReceiptLanguage::kFrench}) {
      const Lines lines = ReceiptLines(c.make(), language, kNow);
      for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].find(kCardNumber), std::string::npos)
            << c.name << ", Line" << i + 1 << " shows the card number: " << lines[i];
        EXPECT_EQ(lines[i].find(kHiddenDigits), std::string::npos)
            << c.name << ", Line" << i + 1 << " shows the masked digits: " << lines[i];
      }
    }
  }
}

TEST(ReceiptLines, PinEntryCancelledBeforeAnyReply) {
  CanadianFields t = SaleBeforeAnyReply();
  t.cancelled = true;
  ExpectLines(ReceiptLines(t, ReceiptLanguage::kEnglish, kNow),
              {"TYPE: PURCHASE", "", std::string("ACCT: CHEQUING  ") + "        $ ", "",
               "CARD NUMBER: ************9012", "DATE/TIME: 26/03/07 09:05:02",
               "REFERENCE #: 70123456", "AUTHOR. #: ", "", "   TRANSACTION CANCELLED"},
              "cancelled PIN entry");
}

TEST(ReceiptLines, NoReplyYetShowsNothingAuthorised) {
  CanadianFields t = SaleBeforeAnyReply();
  Lines lines = ReceiptLines(t, ReceiptLanguage::kEnglish, kNow);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(Visible(lines[2]), Visible("ACCT: CHEQUING          $ "))
      << "the purchase differs from the empty authorised amount";
  EXPECT_EQ(lines[9], "   TRANSACTION NOT COMPLETED");

  t.tipIncluded = true;
  t.gratuity = "2.00";
  lines = ReceiptLines(t, ReceiptLanguage::kEnglish, kNow);
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(Visible(lines[2]), Visible(kChequing1250))
      << "with a tip the first line is the purchase";
  EXPECT_EQ(Visible(lines[3]), Visible("TIP                 $ 2.00"));
  EXPECT_EQ(Visible(lines[5]), Visible("TOTAL AMOUNT            $ "))
      << "the total is the authorised amount";
}

TEST(AmountLine, LabelInSixteenColumnsAmountRightInTen) {
  EXPECT_EQ(Visible(AmountLine("TIP", "$ 2.00")), Visible("TIP                 $ 2.00"));
  EXPECT_EQ(Visible(AmountLine("", "")), Visible("                          "));
  EXPECT_EQ(AmountLine("A LABEL OF 17 CH.", "$ 1234567.00"), "A LABEL OF 17 CH.$ 1234567.00")
      << "longer texts are not cut";
}

TEST(NextLineName, CountsFromLineOne) {
  int counter = 0;
  EXPECT_EQ(NextLineName(counter), "Line1");
  EXPECT_EQ(NextLineName(counter), "Line2");
  counter = 12;
  EXPECT_EQ(NextLineName(counter), "Line13");
  EXPECT_EQ(counter, 13);
}

}  // namespace
}  // namespace quillet
