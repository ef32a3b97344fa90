// Tests of what the debit steps read without a pad: the reply's fields, and the finished
// responses. The card track, the PIN entry reply, the MAC blocks and the merchant check are the
// core's: tests/core.
#include "debit/canadian_transaction.h"

#include <gtest/gtest.h>

#include <string>

#include "debit/canadian_flow.h"
#include "tests/core/canadian_fixtures.h"
#include "xml/xml_document.h"

namespace quillet {
namespace {

CanadianTransaction Sale() { return testing::Sale<CanadianTransaction>(); }

// Puts an expected document through the same Load and GetXml as the document under test, so that a
// comparison turns on the elements and their order and not on how the serialiser lays them out.
// Text that does not load comes back as a marker with the error text, which then shows in the
// failed comparison.
std::string Written(const std::string& xml) {
  XmlDocument doc;
  std::string out;
  if (!doc.Load(xml) || !doc.GetXml(out)) return "<not a document: " + doc.GetErrorText() + ">";
  return out;
}

// ExtractHostResponse does two things in one pass: it copies the fields into the transaction and
// edits the document it was given. The test therefore checks the members first and then what is
// left of the XML.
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
  // A tip from the request side, set so that the test can tell an emptied amount from one that was
  // never filled.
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
  // The counter is the three digits after 001001: 0010011240 gives 124.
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

// Absent fields follow three rules. A text such as the auth code stays, the amounts are emptied,
// and the status and counter get fixed values, "Error" and 1. For the counter, 000 and "x" also
// give 1, while the shorter "00100199" still yields 99 from the two digits it has.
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
    // These starting values differ from the expected results where a change is expected, so a
    // field left alone by mistake would show: "Approved" must give way to "Error", and 50 to the
    // row's number.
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

// ---- finishing a response ----

TEST(CanadianResponse, FinishSetsTheSequenceNumberAndTakesOutEveryKey) {
  // The keys are taken out wherever they stand, but the sequence number is written only under
  // CmdResponse, replacing the one there or adding it if absent. Counter 7 becomes 0010010070. A
  // response without CmdResponse keeps its old number and still counts as changed, because its
  // keys went. When nothing changes, or the text is no document, the result is false and the
  // string stays as it was.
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
    // A copy, because the function rewrites the string in place and the row is const.
    std::string response = c.response;
    SequenceCounter sequence(7);
    EXPECT_EQ(FinishCanadianResponse(response, sequence), c.changed) << c.name;
    EXPECT_EQ(response, c.want) << c.name;
  }
}

// Zero is outside the counter's range. The correction must reach the caller's counter as well as
// the text, or the next number would be counted from a value other than the one sent.
TEST(CanadianResponse, FinishPutsAnOutOfRangeCounterBackToOne) {
  std::string response = "<RStream><CmdResponse/></RStream>";
  SequenceCounter sequence(0);
  ASSERT_TRUE(FinishCanadianResponse(response, sequence));
  EXPECT_EQ(response, Written("<RStream><CmdResponse><SequenceNo>0010010010</SequenceNo>"
                              "</CmdResponse></RStream>"));
  EXPECT_EQ(sequence.Value(), 1);
}

// The track becomes the last child of CmdResponse, behind what is already there. Without a
// CmdResponse there is nowhere to put it, and the call returns false.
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
