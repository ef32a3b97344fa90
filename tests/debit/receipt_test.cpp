// Tests of the receipt: its lines in both languages, and the PrintData written into a response.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "debit/canadian_transaction.h"
#include "debit/receipt_lines.h"
#include "xml/xml_document.h"

namespace quillet {
namespace {

using Lines = std::vector<std::string>;

// The moment of a receipt whose reply gave no usable date or time.
constexpr LocalDateTime kNow = {2026, 3, 7, 9, 5, 2};

// An approved chequing sale of 12.50 as the reply leaves the transaction.
CanadianTransaction ApprovedSale() {
  CanadianTransaction t;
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
CanadianTransaction ApprovedSaleWithTip() {
  CanadianTransaction t = ApprovedSale();
  t.tipIncluded = true;
  t.gratuity = "2.00";
  t.authorize = "14.50";
  return t;
}

// A sale whose PIN entry ended before any reply: nothing of a reply, no account chosen.
CanadianTransaction SaleBeforeAnyReply() {
  CanadianTransaction t;
  t.tranCode = "Sale";
  t.purchase = "12.50";
  t.track2 = "4506123456789012=25121200000000000001";
  t.merchantId = "70123456";
  return t;
}

// Spaces shown as '_' so that a failure shows the columns.
std::string Visible(std::string line) {
  std::replace(line.begin(), line.end(), ' ', '_');
  return line;
}

void ExpectLines(const Lines& got, const Lines& want, const std::string& what) {
  EXPECT_EQ(got.size(), want.size()) << what << ": number of lines";
  for (size_t i = 0; i < std::max(got.size(), want.size()); ++i) {
    const std::string g = i < got.size() ? Visible(got[i]) : "<no line>";
    const std::string w = i < want.size() ? Visible(want[i]) : "<no line>";
    EXPECT_EQ(g, w) << what << ", Line" << i + 1;
  }
}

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
  CanadianTransaction refund = SaleBeforeAnyReply();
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
    CanadianTransaction t = ApprovedSale();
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
    void (*change)(CanadianTransaction&);
    size_t line;  // from 1
    const char* text;
  } cases[] = {
      {"partial approval shows what was authorised",
       [](CanadianTransaction& t) { t.authorize = "10.00"; }, 3, "ACCT: CHEQUING     $ 10.00"},
      {"savings", [](CanadianTransaction& t) { t.account = "Savings"; }, 3,
       "ACCT: SAVINGS      $ 12.50"},
      {"a long amount is not cut",
       [](CanadianTransaction& t) { t.authorize = t.purchase = "123456789.00"; }, 3,
       "ACCT: CHEQUING  $ 123456789.00"},
      {"refund", [](CanadianTransaction& t) { t.tranCode = "Return"; }, 1, "TYPE: REFUND"},
      {"any other code is a refund", [](CanadianTransaction& t) { t.tranCode = "sale"; }, 1,
       "TYPE: REFUND"},
      {"a track without \"=\" is all card number",
       [](CanadianTransaction& t) { t.track2 = "4506123456789012"; }, 5,
       "CARD NUMBER: ************9012"},
      {"date of another length: today's", [](CanadianTransaction& t) { t.tranDate = "20251224"; },
       6, "DATE/TIME: 26/03/07 14:30:05"},
      {"time of another length: now's", [](CanadianTransaction& t) { t.tranTime = "1430"; }, 6,
       "DATE/TIME: 25/12/24 09:05:02"},
      {"neither from the reply", [](CanadianTransaction& t) { t.tranDate = t.tranTime = ""; }, 6,
       "DATE/TIME: 26/03/07 09:05:02"},
      {"no bank code: the merchant id alone", [](CanadianTransaction& t) { t.bankRespCode = ""; },
       7, "REFERENCE #: 70123456"},
      {"declined",
       [](CanadianTransaction& t) {
         t.isoRespCode = "05";
         t.bankRespCode = "050";
       },
       10, "05 TRANSACTION NOT APPROVED 050"},
      {"a code outside both lists", [](CanadianTransaction& t) { t.isoRespCode = "91"; }, 10,
       "91 TRANSACTION NOT COMPLETED 001"},
      // An ISO code without digits counts as 0.
      {"no ISO code", [](CanadianTransaction& t) { t.isoRespCode = ""; }, 10,
       " APPROVED - THANK YOU 001"},
      // Without an ISO code the bank code words it: a decline never reads as approved.
      {"no ISO code, a declining bank code",
       [](CanadianTransaction& t) {
         t.isoRespCode = "";
         t.bankRespCode = "050";
       },
       10, " TRANSACTION NOT APPROVED 050"},
      {"no bank code, not cancelled", [](CanadianTransaction& t) { t.bankRespCode = ""; }, 10,
       "   TRANSACTION NOT COMPLETED"},
      {"no bank code, cancelled",
       [](CanadianTransaction& t) {
         t.bankRespCode = "";
         t.cancelled = true;
       },
       10, "   TRANSACTION CANCELLED"},
      {"a bank code wins over the cancel", [](CanadianTransaction& t) { t.cancelled = true; }, 10,
       "00 APPROVED - THANK YOU 001"},
  };
  for (const auto& c : cases) {
    CanadianTransaction t = ApprovedSale();
    c.change(t);
    const Lines lines = ReceiptLines(t, ReceiptLanguage::kEnglish, kNow);
    ASSERT_EQ(lines.size(), 10u) << c.name;
    EXPECT_EQ(Visible(lines[c.line - 1]), Visible(c.text)) << c.name << ", Line" << c.line;
  }
}

// The fixtures' card number, which no receipt may carry, and the part of it that masking hides.
constexpr char kCardNumber[] = "4506123456789012";
constexpr char kHiddenDigits[] = "450612345678";

TEST(MaskCardNumber, HidesAllButTheLastFour) {
  const struct {
    const char* number;
    const char* masked;
  } cases[] = {{"4506123456789012", "************9012"},
               {"5432109876543210987", "***************0987"},
               {"12345", "*2345"},
               {"1234", "1234"},
               {"123", "123"},
               {"", ""}};
  for (const auto& c : cases) {
    EXPECT_EQ(MaskCardNumber(c.number), c.masked) << "MaskCardNumber(\"" << c.number << "\")";
  }
}

// Every receipt the fixtures make, in both languages: the card number appears on no line, not
// even as the digits before its last four.
TEST(ReceiptLines, NeverHoldTheWholeCardNumber) {
  const struct {
    const char* name;
    CanadianTransaction (*make)();
  } cases[] = {
      {"approved sale", ApprovedSale},
      {"sale with a tip", ApprovedSaleWithTip},
      {"before any reply", SaleBeforeAnyReply},
      {"a track without \"=\"",
       [] {
         CanadianTransaction t = ApprovedSale();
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
  CanadianTransaction t = SaleBeforeAnyReply();
  t.cancelled = true;
  ExpectLines(ReceiptLines(t, ReceiptLanguage::kEnglish, kNow),
              {"TYPE: PURCHASE", "", std::string("ACCT: CHEQUING  ") + "        $ ", "",
               "CARD NUMBER: ************9012", "DATE/TIME: 26/03/07 09:05:02",
               "REFERENCE #: 70123456", "AUTHOR. #: ", "", "   TRANSACTION CANCELLED"},
              "cancelled PIN entry");
}

TEST(ReceiptLines, NoReplyYetShowsNothingAuthorised) {
  CanadianTransaction t = SaleBeforeAnyReply();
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

// The lines of the response's PrintData, Line1 on, up to the first that is missing.
Lines PrintedLines(XmlDocument& response) {
  Lines lines;
  int counter = 0;
  std::string text;
  while (response.GetValue(NextLineName(counter), text, false)) lines.push_back(text);
  return lines;
}

std::string Written(XmlDocument& doc) {
  std::string out;
  EXPECT_TRUE(doc.GetXml(out)) << doc.GetErrorText();
  return out;
}

constexpr char kResponse[] =
    "<RStream><CmdResponse><VornReturnCode>000000</VornReturnCode></CmdResponse></RStream>";

TEST(AddReceipt, WritesPrintDataAsTheLastChildOfRStream) {
  CanadianTransaction t = ApprovedSale();
  XmlDocument response;
  ASSERT_TRUE(response.Load(kResponse));
  ASSERT_TRUE(t.AddReceipt(response)) << t.GetErrorText();
  EXPECT_EQ(Written(response),
            "<?xml version=\"1.0\"?>\r\n<RStream>\r\n\t<CmdResponse>"
            "\r\n\t\t<VornReturnCode>000000</VornReturnCode>\r\n\t</CmdResponse>"
            "\r\n\t<PrintData>\r\n\t\t<Line1>TYPE: PURCHASE</Line1>\r\n\t\t<Line2></Line2>"
            "\r\n\t\t<Line3>ACCT: CHEQUING     $ 12.50</Line3>\r\n\t\t<Line4></Line4>"
            "\r\n\t\t<Line5>CARD NUMBER: ************9012</Line5>"
            "\r\n\t\t<Line6>DATE/TIME: 25/12/24 14:30:05</Line6>"
            "\r\n\t\t<Line7>REFERENCE #: 70123456 0010011240 S</Line7>"
            "\r\n\t\t<Line8>AUTHOR. #: 123456</Line8>\r\n\t\t<Line9></Line9>"
            "\r\n\t\t<Line10>00 APPROVED - THANK YOU 001</Line10>\r\n\t</PrintData>"
            "\r\n</RStream>\r\n");
}

TEST(AddReceipt, WritesTheCardsLanguage) {
  const struct {
    const char* languageFlag;
    const char* first;
  } cases[] = {{"1", "TYPE: ACHAT"},
               {"0", "TYPE: PURCHASE"},
               {"", "TYPE: PURCHASE"},
               {"2", "TYPE: PURCHASE"}};
  for (const auto& c : cases) {
    CanadianTransaction t = ApprovedSaleWithTip();
    t.languageFlag = c.languageFlag;
    XmlDocument response;
    ASSERT_TRUE(response.Load(kResponse));
    ASSERT_TRUE(t.AddReceipt(response)) << t.GetErrorText();
    const Lines lines = PrintedLines(response);
    ASSERT_EQ(lines.size(), 13u) << "languageFlag \"" << c.languageFlag << "\"";
    EXPECT_EQ(lines[0], c.first) << "languageFlag \"" << c.languageFlag << "\"";
    const ReceiptLanguage language =
        c.languageFlag == std::string("1") ? ReceiptLanguage::kFrench : ReceiptLanguage::kEnglish;
    ExpectLines(lines, ReceiptLines(t, language, kNow), "the document holds the line set");
  }
}

TEST(AddReceipt, SendsTheCardNumberOnlyMasked) {
  for (const char* languageFlag : {"0", "1"}) {
    CanadianTransaction t = ApprovedSaleWithTip();
    t.languageFlag = languageFlag;
    XmlDocument response;
    ASSERT_TRUE(response.Load(kResponse));
    ASSERT_TRUE(t.AddReceipt(response)) << t.GetErrorText();
    const std::string written = Written(response);
    EXPECT_EQ(written.find(kHiddenDigits), std::string::npos)
        << "languageFlag " << languageFlag << ": the card number reaches the POS: " << written;
    EXPECT_NE(written.find(": ************9012<"), std::string::npos)
        << "languageFlag " << languageFlag << ": the masked card line: " << written;
  }
}

TEST(AddReceipt, ReplacesAnEarlierReceipt) {
  CanadianTransaction t = ApprovedSale();
  XmlDocument response;
  ASSERT_TRUE(
      response.Load("<RStream><PrintData><Line1>OLD</Line1><Line11>OLD</Line11></PrintData>"
                    "<CmdResponse><CmdStatus>Approved</CmdStatus></CmdResponse></RStream>"));
  ASSERT_TRUE(t.AddReceipt(response)) << t.GetErrorText();
  const std::string written = Written(response);
  EXPECT_EQ(written.find("OLD"), std::string::npos) << written;
  EXPECT_EQ(written.find("<PrintData>"), written.rfind("<PrintData>"))
      << "one PrintData: " << written;
  EXPECT_LT(written.find("</CmdResponse>"), written.find("<PrintData>")) << written;
  ExpectLines(PrintedLines(response), ReceiptLines(t, ReceiptLanguage::kEnglish, kNow),
              "the new receipt");
}

TEST(AddReceipt, ChangesNothingOfTheTransaction) {
  CanadianTransaction t = ApprovedSale();
  t.replySeq = SequenceCounter(0);
  XmlDocument response;
  ASSERT_TRUE(response.Load(kResponse));
  ASSERT_TRUE(t.AddReceipt(response)) << t.GetErrorText();
  EXPECT_EQ(PrintedLines(response).at(6), "REFERENCE #: 70123456 0010010010 S");
  EXPECT_EQ(t.replySeq.Value(), 0) << "the reference is written from a copy of the number";
}

TEST(AddReceipt, UsesTheClockWhenTheReplyGaveNoDate) {
  CanadianTransaction t = SaleBeforeAnyReply();
  XmlDocument response;
  ASSERT_TRUE(response.Load(kResponse));
  ASSERT_TRUE(t.AddReceipt(response)) << t.GetErrorText();
  const Lines lines = PrintedLines(response);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_TRUE(std::regex_match(lines[5], std::regex(R"(DATE/TIME: \d\d/\d\d/\d\d \d\d:\d\d:\d\d)")))
      << lines[5];
}

// A moment as the receipt writes it, "yy/mm/dd HH:MM:SS": within a century such texts sort as
// the moments do.
std::string Stamp(const SYSTEMTIME& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", t.wYear % 100, t.wMonth,
                t.wDay, t.wHour, t.wMinute, t.wSecond);
  return text;
}

int MinuteOfDay(const SYSTEMTIME& t) { return t.wHour * 60 + t.wMinute; }

// The fallback is the local clock's moment of writing: between the local times read just before
// and just after, whichever second it fell in. The program runs in a zone 5:30 ahead of UTC
// (set in this folder's CMakeLists.txt), so a stamp in UTC is hours off.
TEST(AddReceipt, FallbackDateAndTimeAreTheLocalClocks) {
  SYSTEMTIME local;
  SYSTEMTIME utc;
  GetLocalTime(&local);
  GetSystemTime(&utc);
  ASSERT_NE(MinuteOfDay(local), MinuteOfDay(utc))
      << "run this test with a TZ away from UTC, as ctest does, or UTC would pass for local time";

  CanadianTransaction t = SaleBeforeAnyReply();
  XmlDocument response;
  ASSERT_TRUE(response.Load(kResponse));
  SYSTEMTIME before;
  GetLocalTime(&before);
  ASSERT_TRUE(t.AddReceipt(response)) << t.GetErrorText();
  SYSTEMTIME after;
  GetLocalTime(&after);

  const std::string line = PrintedLines(response).at(5);
  const std::string label = "DATE/TIME: ";
  ASSERT_EQ(line.substr(0, label.size()), label) << line;
  const std::string stamp = line.substr(label.size());
  EXPECT_LE(Stamp(before), stamp) << "the local time just before writing, and the receipt's";
  EXPECT_LE(stamp, Stamp(after)) << "the receipt's, and the local time just after writing";
}

TEST(AddReceipt, FailsWithTheDocumentsReason) {
  const struct {
    const char* name;
    const char* response;  // nullptr: nothing loaded
    const char* reason;
  } cases[] = {{"no RStream", "<TStream><Transaction/></TStream>", "Parent NOT found!"},
               {"no document", nullptr, "Failed - No XML Document Loaded!"}};
  for (const auto& c : cases) {
    CanadianTransaction t = ApprovedSale();
    XmlDocument response;
    if (c.response) {
      ASSERT_TRUE(response.Load(c.response));
    }
    EXPECT_FALSE(t.AddReceipt(response)) << c.name;
    EXPECT_EQ(t.GetErrorText(), c.reason) << c.name;
  }
  CanadianTransaction t = ApprovedSale();
  XmlDocument response;
  ASSERT_TRUE(response.Load("<RStream/>"));
  EXPECT_FALSE(t.AddEnglishReceipt(response)) << "a line set needs its PrintData";
  EXPECT_EQ(t.GetErrorText(), "Parent NOT found!");
}

}  // namespace
}  // namespace quillet
