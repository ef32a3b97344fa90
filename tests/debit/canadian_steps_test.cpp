// Tests of what the debit steps read and build without a pad: the card track, the PIN entry
// reply, the MAC blocks, the reply's fields, the merchant check and the finished responses.
#include "debit/canadian_transaction.h"

#include <gtest/gtest.h>

#include <string>

#include "debit/canadian_flow.h"
#include "xml/xml_document.h"

namespace quillet {
namespace {

std::string Written(const std::string& xml) {
  XmlDocument doc;
  std::string out;
  if (!doc.Load(xml) || !doc.GetXml(out)) return "<not a document: " + doc.GetErrorText() + ">";
  return out;
}

TEST(CanadianSteps, CardTrackIsJudgedByItsServiceCode) {
  const struct {
    const char* track;
    const char* track2;
    bool debitCard;
    const char* languageFlag;
  } cases[] = {
      {";0123456789012345=25121201234567890?", "0123456789012345=25121201234567890", true, "0"},
      {";0123456789012345=25121201234567892?", "0123456789012345=25121201234567892", true, "1"},
      {";0123456789012345=25121011234567892?", "0123456789012345=25121011234567892", false, "0"},
      // Exactly eight characters from "=" on: the service code is the last three.
      {";0123=2512120?", "0123=2512120", true, "0"},
      {";0123=251212?", "0123=251212", false, "0"},
      {";0123456789012345?", "0123456789012345", false, "0"},
      {"", "", false, "0"},
  };
  for (const auto& c : cases) {
    CanadianTransaction t;
    t.TakeCardTrack(c.track);
    EXPECT_EQ(t.rawTrack, c.track) << "the track as the pad gave it";
    EXPECT_EQ(t.track2, c.track2) << c.track;
    EXPECT_EQ(t.debitCard, c.debitCard) << c.track;
    EXPECT_EQ(t.languageFlag, c.languageFlag) << c.track;
  }
}

TEST(CanadianSteps, PinEntryReplyIsReadByPosition) {
  const std::string kHead = "12345678" "0123456789ABCDEF" "000000";  // MAC, PIN block, unused
  const struct {
    const char* name;
    std::string reply;
    bool tipPrompt;
    const char* account;
    const char* gratuity;  // "-" when the tip is not touched
    bool usable = true;    // false: a tip that is not a number, which the step refuses
  } cases[] = {
      {"Chequing", "A" + kHead, false, "Checking", "-"},
      {"AnyOtherKeyIsSavings", "B" + kHead, false, "Savings", "-"},
      {"LowerCaseIsSavings", "a" + kHead, false, "Savings", "-"},
      {"TipInCents", "A" + kHead + "150", true, "Checking", "1.50"},
      {"TwoDigitTip", "A" + kHead + "05", true, "Checking", ".05"},
      {"OneDigitTipIsNone", "A" + kHead + "5", true, "Checking", "0.00"},
      {"NoTipSent", "A" + kHead, true, "Checking", "0.00"},
      {"TipIgnoredWithoutPrompt", "A" + kHead + "150", false, "Checking", "-"},
      {"NegativeTip", "A" + kHead + "-500", true, "Checking", "0.00", false},
      {"TipWithAPoint", "A" + kHead + "1.50", true, "Checking", "0.00", false},
      {"TipWithASpace", "A" + kHead + "15 ", true, "Checking", "0.00", false},
      {"OneSignIsNoTip", "A" + kHead + "+", true, "Checking", "0.00", false},
  };
  for (const auto& c : cases) {
    CanadianTransaction t;
    t.tipPrompt = c.tipPrompt;
    t.gratuity.assign(1, '-');  // a tip the reply does not touch stays
    EXPECT_EQ(t.TakePinEntryReply(c.reply), c.usable) << c.name;
    EXPECT_EQ(t.accountKey, c.reply.substr(0, 1)) << c.name;
    EXPECT_EQ(t.account, c.account) << c.name;
    EXPECT_EQ(t.macValue, "12345678") << c.name;
    EXPECT_EQ(t.pinBlock, "0123456789ABCDEF") << c.name;
    EXPECT_EQ(t.gratuity, c.gratuity) << c.name;
  }
}

// Only the bank code is under the server's MAC; the status must agree with it, and an ISO code
// worded the other way makes the outcome unclear.
TEST(CanadianSteps, ReplyCodesSayWhetherTheMoneyMoved) {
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

TEST(CanadianSteps, PinEntryTakesLongerWithATip) {
  EXPECT_EQ(PinEntrySeconds(false), 105);
  EXPECT_EQ(PinEntrySeconds(true), 180);
  EXPECT_EQ(kSwipeSeconds, 20);
}

TEST(CanadianSteps, MerchantMustMatchTheSerialNumber) {
  const struct {
    const char* serial;
    const char* merchant;
    bool matches;
  } cases[] = {
      {"ABCD1234567890", "70123456", true},  {"ABCD1234567890", "70123457", false},
      {"QPAD1234567890", "70123456", true},  {"1234567890", "70123456", true},
      {"12345", "7012345", true},            {"", "70", true},
      {"ABCD1234567890", "70123456=X", false},  // the flow compares the merchant id only
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MerchantMatchesSerialNo(c.serial, c.merchant), c.matches)
        << c.serial << " / " << c.merchant;
  }
}

CanadianTransaction Sale() {
  CanadianTransaction t;
  t.merchantId = "70123456";
  t.tranCode = "Sale";
  t.purchase = "12.50";
  t.requestSeq = SequenceCounter(123);
  t.rawTrack = ";0123456789012345=25121201234567890?";
  return t;
}

TEST(CanadianSteps, RequestMacBlock) {
  const std::string head = "9.0070123456" + std::string(14, ' ') + std::string(12, '0') + "MO";
  const std::string track = ";0123456789012345=25121201234567890?";
  CanadianTransaction sale = Sale();
  EXPECT_EQ(sale.BuildRequestMacBlock("Checking"),
            head + "00" "000000" "1250" "1" "0010011240" + track);
  sale.gratuity = "1.50";
  EXPECT_EQ(sale.BuildRequestMacBlock("Savings"),
            head + "00" "000000" "1400" "2" "0010011240" + track)
      << "the total with the tip, and the account";
  EXPECT_EQ(sale.requestSeq.Value(), 123) << "the request's own number does not change";

  CanadianTransaction refund = Sale();
  refund.tranCode = "Return";
  refund.requestSeq = SequenceCounter(999);
  EXPECT_EQ(refund.BuildRequestMacBlock("Checking"),
            head + "04" "000000" "1250" "1" "0010010010" + track)
      << "after 999 comes 1";
}

TEST(CanadianSteps, ReplyMacBlocks) {
  CanadianTransaction t = Sale();
  t.tranDate = "251224";
  t.tranTime = "143005";
  t.bankRespCode = "001";
  t.macKey = "MK";
  t.fieldKey = "FK";
  t.pinKey = "PK";
  t.replySeq = SequenceCounter(124);
  const std::string head = "9.0070123456" + std::string(14, ' ') + "251224" "143005";
  const struct {
    const char* authCode;
    const char* field;
  } codes[] = {{"123456", "123456  "}, {"", "        "}, {"123456789", "12345678"}};
  for (const auto& c : codes) {
    t.authCode = c.authCode;
    EXPECT_EQ(t.ResponseMacBlock(),
              head + "MO" "00" "000" "001" + c.field + "MK" "FK" "PK" "0010011240")
        << "auth code \"" << c.authCode << "\"";
  }
  EXPECT_EQ(t.KeyChangeMacBlock(), head + "LO96000" "007" "MK" "FK" "PK");
}

TEST(CanadianSteps, ReplyFieldsAreReadAndTheKeysTakenOut) {
  XmlDocument reply;
  ASSERT_TRUE(reply.Load(
      "<RStream><CmdResponse><CmdStatus>Approved</CmdStatus><TextResponse>ok</TextResponse>"
      "<TranDate>251224</TranDate><TranTime>143005</TranTime><BankRespCode>001</BankRespCode>"
      "<ISORespCode>00</ISORespCode><AuthCode>123456</AuthCode><SequenceNo>0010011240</SequenceNo>"
      "<ReversalQueNo>000007</ReversalQueNo><Purchase>12.50</Purchase>"
      "<Authorize>12.50</Authorize><MACKey>MK</MACKey><PINKey>PK</PINKey><FIELDKey>FK</FIELDKey>"
      "<MACValue>MV</MACValue></CmdResponse></RStream>"));
  CanadianTransaction t = Sale();
  t.gratuity = "1.00";
  EXPECT_TRUE(t.ExtractHostResponse(reply));
  EXPECT_EQ(t.cmdStatus, "Approved");
  EXPECT_EQ(t.replyMacValue, "MV");
  EXPECT_EQ(t.macKey, "MK");
  EXPECT_EQ(t.pinKey, "PK");
  EXPECT_EQ(t.fieldKey, "FK");
  EXPECT_EQ(t.tranDate, "251224");
  EXPECT_EQ(t.tranTime, "143005");
  EXPECT_EQ(t.bankRespCode, "001");
  EXPECT_EQ(t.isoRespCode, "00");
  EXPECT_EQ(t.authCode, "123456");
  EXPECT_EQ(t.replySeq.Value(), 124);
  EXPECT_EQ(t.reversalQueNo, "000007");
  EXPECT_EQ(t.textResponse, "ok");
  EXPECT_EQ(t.purchase, "12.50");
  EXPECT_EQ(t.gratuity, "") << "an amount the reply lacks is emptied";
  EXPECT_EQ(t.authorize, "12.50");
  std::string left;
  ASSERT_TRUE(reply.GetXml(left));
  EXPECT_EQ(left,
            Written("<RStream><CmdResponse><CmdStatus>Approved</CmdStatus>"
                    "<TextResponse>ok</TextResponse><TranDate>251224</TranDate>"
                    "<TranTime>143005</TranTime><BankRespCode>001</BankRespCode>"
                    "<ISORespCode>00</ISORespCode><AuthCode>123456</AuthCode>"
                    "<SequenceNo>0010011240</SequenceNo><Purchase>12.50</Purchase>"
                    "<Authorize>12.50</Authorize></CmdResponse></RStream>"))
      << "the MAC, the keys and the queue number are gone from the reply";
}

TEST(CanadianSteps, ReplyWithoutItsFieldsLeavesThemAsTheyWere) {
  const struct {
    const char* sequenceNo;
    int replySeq;
  } cases[] = {{nullptr, 1}, {"0010010000", 1}, {"00100199", 99}, {"001001x", 1}};
  for (const auto& c : cases) {
    XmlDocument reply;
    ASSERT_TRUE(reply.Load(std::string("<RStream><CmdResponse>") +
                           (c.sequenceNo ? std::string("<SequenceNo>") + c.sequenceNo +
                                               "</SequenceNo>"
                                         : std::string()) +
                           "</CmdResponse></RStream>"));
    CanadianTransaction t = Sale();
    t.cmdStatus = "Approved";
    t.authCode = "kept";
    t.replySeq = SequenceCounter(50);
    t.ExtractHostResponse(reply);
    EXPECT_EQ(t.cmdStatus, "Error") << "a reply without CmdStatus is an error";
    EXPECT_EQ(t.authCode, "kept") << "a missing field leaves the one read before";
    EXPECT_EQ(t.replySeq.Value(), c.replySeq) << (c.sequenceNo ? c.sequenceNo : "(none)");
    EXPECT_EQ(t.purchase, "");
  }
}

TEST(CanadianSteps, WipeSecretsEmptiesTheCardAndKeyFields) {
  CanadianTransaction t = Sale();
  t.track2 = "0123456789012345=2512120";
  t.macKey = t.pinKey = t.fieldKey = t.replyMacValue = t.macValue = t.pinBlock = "secret";
  t.WipeSecrets();
  for (const std::string* text : {&t.rawTrack, &t.track2, &t.macKey, &t.pinKey, &t.fieldKey,
                                  &t.replyMacValue, &t.macValue, &t.pinBlock}) {
    EXPECT_EQ(*text, "");
  }
  EXPECT_EQ(t.merchantId, "70123456") << "the rest stays";
}

// ---- finishing a response ----

TEST(CanadianResponse, FinishSetsTheSequenceNumberAndTakesOutEveryKey) {
  const std::string keys = "<MACValue>1</MACValue><MACKey>2</MACKey><PINKey>3</PINKey>"
                           "<FIELDKey>4</FIELDKey>";
  const struct {
    const char* name;
    std::string response;
    bool changed;
    std::string want;
  } cases[] = {
      {"OneOfEach",
       "<RStream><CmdResponse><A>x</A><SequenceNo>0010011240</SequenceNo>" + keys +
           "</CmdResponse></RStream>",
       true, Written("<RStream><CmdResponse><A>x</A><SequenceNo>0010010070</SequenceNo>"
                     "</CmdResponse></RStream>")},
      {"TwiceAndElsewhere",
       "<RStream><CmdResponse>" + keys + "</CmdResponse><Other>" + keys + "</Other></RStream>",
       true, Written("<RStream><CmdResponse><SequenceNo>0010010070</SequenceNo></CmdResponse>"
                     "<Other/></RStream>")},
      {"NoCmdResponseStillLosesTheKeys",
       "<RStream><Reply><SequenceNo>0010011240</SequenceNo>" + keys + "</Reply></RStream>", true,
       Written("<RStream><Reply><SequenceNo>0010011240</SequenceNo></Reply></RStream>")},
      {"NothingToChange", "<RStream><Reply/></RStream>", false, "<RStream><Reply/></RStream>"},
      {"NotADocument", "not a document <MACKey>2</MACKey>", false,
       "not a document <MACKey>2</MACKey>"},
  };
  for (const auto& c : cases) {
    std::string response = c.response;
    SequenceCounter sequence(7);
    EXPECT_EQ(FinishCanadianResponse(response, sequence), c.changed) << c.name;
    EXPECT_EQ(response, c.want) << c.name;
  }
}

TEST(CanadianResponse, FinishPutsAnOutOfRangeCounterBackToOne) {
  std::string response = "<RStream><CmdResponse/></RStream>";
  SequenceCounter sequence(0);
  ASSERT_TRUE(FinishCanadianResponse(response, sequence));
  EXPECT_EQ(response, Written("<RStream><CmdResponse><SequenceNo>0010010010</SequenceNo>"
                              "</CmdResponse></RStream>"));
  EXPECT_EQ(sequence.Value(), 1);
}

TEST(CanadianResponse, Track2GoesIntoCmdResponse) {
  std::string response = "<RStream><CmdResponse><A/></CmdResponse></RStream>";
  ASSERT_TRUE(AddTrack2ToResponse(response, "4506=2512101"));
  EXPECT_EQ(response, Written("<RStream><CmdResponse><A/><Track2>4506=2512101</Track2>"
                              "</CmdResponse></RStream>"));
  std::string without = "<RStream/>";
  EXPECT_FALSE(AddTrack2ToResponse(without, "4506=2512101"));
  EXPECT_EQ(without, "<RStream/>") << "a failure leaves the text unchanged";
}

}  // namespace
}  // namespace quillet
