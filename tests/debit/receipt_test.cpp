// Tests of the receipt's PrintData written into a response. The lines themselves are the core's:
// tests/core.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>

#include "core/receipt_lines.h"
#include "debit/canadian_transaction.h"
#include "tests/core/canadian_fixtures.h"
#include "xml/xml_document.h"

namespace quillet {
namespace {

using testing::ExpectLines;
using testing::kHiddenDigits;
using testing::kNow;
using testing::Lines;

CanadianTransaction ApprovedSale() { return testing::ApprovedSale<CanadianTransaction>(); }
CanadianTransaction ApprovedSaleWithTip() {
  return testing::ApprovedSaleWithTip<CanadianTransaction>();
}
CanadianTransaction SaleBeforeAnyReply() {
  return testing::SaleBeforeAnyReply<CanadianTransaction>();
}

// The lines of the response's PrintData, Line1 on, up to the first that is missing.
Lines PrintedLines(XmlDocument& response) {
  Lines lines;
  // Has to start at 0 for the first name to be Line1. Blank lines are stored as empty elements,
  // which are still found, so they are collected too and do not end the loop.
  int counter = 0;
  std::string text;
  while (response.GetValue(NextLineName(counter), text, false)) lines.push_back(text);
  return lines;
}

// EXPECT is used because an ASSERT returns from its function without a value, which does not
// compile in one that returns a string. On failure the caller goes on with whatever text it got.
std::string Written(XmlDocument& doc) {
  std::string out;
  EXPECT_TRUE(doc.GetXml(out)) << doc.GetErrorText();
  return out;
}

// Holds one child under RStream, so that a test can see whether PrintData lands before or after
// it.
constexpr char kResponse[] =
    "<RStream><CmdResponse><VornReturnCode>000000</VornReturnCode></CmdResponse></RStream>";

// Compares the whole written document, declaration, tabs and line ends included. Blank receipt
// lines have to appear as empty elements, as Line2 does, so that the numbering has no gaps.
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

// Only the flag "1" gives French. "0", an empty flag and the unlisted "2" all fall back to
// English.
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
    // The std::string makes this a comparison of text; two char pointers would be compared by
    // address.
    const ReceiptLanguage language =
        c.languageFlag == std::string("1") ? ReceiptLanguage::kFrench : ReceiptLanguage::kEnglish;
    // AddReceipt reads the real clock, but kNow can stand in for it here because the fixture's own
    // date and time are both usable.
    ExpectLines(lines, ReceiptLines(t, language, kNow), "the document holds the line set");
  }
}

// Searches the complete document text, not just the receipt lines, so the digits would be found in
// any element. The second check makes sure the card line is really there, since its absence alone
// would satisfy the first.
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
    // The colon in front and the "<" behind pin the masked number as the end of its line. Both
    // languages end the label with ": ", so one pattern serves the two.
    EXPECT_NE(written.find(": ************9012<"), std::string::npos)
        << "languageFlag " << languageFlag << ": the masked card line: " << written;
  }
}

// The old PrintData stands before CmdResponse and has a Line11, which a ten-line receipt would not
// overwrite. Any trace of "OLD" would mean the new lines were merged into the old element, and the
// order check shows that the new one goes to the end.
TEST(AddReceipt, ReplacesAnEarlierReceipt) {
  CanadianTransaction t = ApprovedSale();
  XmlDocument response;
  ASSERT_TRUE(
      response.Load("<RStream><PrintData><Line1>OLD</Line1><Line11>OLD</Line11></PrintData>"
                    "<CmdResponse><CmdStatus>Approved</CmdStatus></CmdResponse></RStream>"));
  ASSERT_TRUE(t.AddReceipt(response)) << t.GetErrorText();
  const std::string written = Written(response);
  EXPECT_EQ(written.find("OLD"), std::string::npos) << written;
  // The first and last occurrence coincide when there is just one. They would also agree if there
  // were none, which the comparison of lines further down rules out.
  EXPECT_EQ(written.find("<PrintData>"), written.rfind("<PrintData>"))
      << "one PrintData: " << written;
  EXPECT_LT(written.find("</CmdResponse>"), written.find("<PrintData>")) << written;
  ExpectLines(PrintedLines(response), ReceiptLines(t, ReceiptLanguage::kEnglish, kNow),
              "the new receipt");
}

TEST(AddReceipt, ChangesNothingOfTheTransaction) {
  CanadianTransaction t = ApprovedSale();
  // Zero lies outside 1 to 999, and writing it as sequence text resets the counter to 1. The
  // receipt has to show 001 in the middle of the number while the transaction keeps its 0.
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
  // Only the shape is checked, because the moment of writing is not known in advance.
  EXPECT_TRUE(std::regex_match(lines[5], std::regex(R"(DATE/TIME: \d\d/\d\d/\d\d \d\d:\d\d:\d\d)")))
      << lines[5];
}

// A moment as the receipt writes it, "yy/mm/dd HH:MM:SS": within a century such texts sort as
// the moments do.
std::string Stamp(const SYSTEMTIME& t) {
  char text[32];
  // Two digits with leading zeros in every field are what make text order match time order;
  // unpadded, 9 would sort after 10.
  std::snprintf(text, sizeof text, "%02d/%02d/%02d %02d:%02d:%02d", t.wYear % 100, t.wMonth,
                t.wDay, t.wHour, t.wMinute, t.wSecond);
  return text;
}

// Ranges from 0 to 1439. Seconds are left out, so two clock reads taken moments apart normally
// give the same value unless their zones differ.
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
  // Read as late as possible before the call, with its partner directly after, so the window
  // around the written stamp stays narrow.
  GetLocalTime(&before);
  ASSERT_TRUE(t.AddReceipt(response)) << t.GetErrorText();
  SYSTEMTIME after;
  GetLocalTime(&after);

  const std::string line = PrintedLines(response).at(5);
  const std::string label = "DATE/TIME: ";
  // Has to hold before the label is cut off: on a line shorter than the label, the substr below
  // would throw.
  ASSERT_EQ(line.substr(0, label.size()), label) << line;
  const std::string stamp = line.substr(label.size());
  // Both bounds are inclusive, since all three readings may fall in the same second.
  EXPECT_LE(Stamp(before), stamp) << "the local time just before writing, and the receipt's";
  EXPECT_LE(stamp, Stamp(after)) << "the receipt's, and the local time just after writing";
}

// AddReceipt reports failure by returning false, and the document's error text must then be
// readable from the transaction itself.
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
    // A null entry skips the load, so AddReceipt meets a document that was never filled.
    if (c.response) {
      ASSERT_TRUE(response.Load(c.response));
    }
    EXPECT_FALSE(t.AddReceipt(response)) << c.name;
    EXPECT_EQ(t.GetErrorText(), c.reason) << c.name;
  }
  // RStream exists here, so the missing parent is PrintData. AddEnglishReceipt does not create it,
  // which is why AddReceipt has to have it in place before the lines are written.
  CanadianTransaction t = ApprovedSale();
  XmlDocument response;
  ASSERT_TRUE(response.Load("<RStream/>"));
  EXPECT_FALSE(t.AddEnglishReceipt(response)) << "a line set needs its PrintData";
  EXPECT_EQ(t.GetErrorText(), "Parent NOT found!");
}

}  // namespace
}  // namespace quillet
