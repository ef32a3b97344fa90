// ProcessCanadianTransaction through the control's dispatch interface, with the simulated PIN pad
// on a null-modem pair and the simulated payment server in-process: what the host gets back, what
// the pad and the server received, the cancels, the threaded call and the busy rule.
#include "control/quillet_ctrl.h"

#include <windows.h>
#include <ocidl.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "control/quillet_guids.h"
#include "framework/com_object.h"
#include "framework/text.h"
#include "security/passphrase_setting.h"
#include "tests/control/control_host.h"
#include "tests/control/control_test_support.h"
#include "tests/pinpad/pad_test_support.h"
#include "tests/support/cipher_vectors.h"
#include "tests/support/freed_memory_watch.h"
#include "tests/support/machine_passphrase.h"
#include "tests/support/quit_watch.h"
#include "tools/payserver/pay_server.h"
#include "tools/pinpad/pad_mac.h"

namespace quillet {
namespace {

using testing::Field;
using testing::HostTimer;
using testing::PumpUntil;

// SetUp stores this as the shared setting and Serve starts the server with it, so the control and
// the simulated server work from the same passphrase. Change it in one place and the exchange no
// longer matches.
constexpr const char* kPassphrase = cipher_vectors::kPassphrase;
// Sent as the trace argument unless a test gives its own, and expected back unchanged as
// UserTraceData.
constexpr char kTrace[] = "lane 4";
// A std::string and not a char, so that it can stand between string literals in a chain of +
// without turning into pointer arithmetic.
const std::string kFs(1, '\x1C');

// The simulated pad's defaults: its MAC key, card and PIN block.
constexpr char kPadMacKey[] = "1111111111111111";
// Held as the pad reports it, with the leading ";" and the closing "?". The MAC block takes it
// whole, while the Track2 sent to the server carries the text between the two.
constexpr char kTrack[] = ";0123456789012345=25121201234567890?";
// The server's request must carry this value, and ExpectNoSecrets searches the host's response for
// it.
constexpr char kPinBlock[] = "0123456789ABCDEF";
// Day, month and year in two digits: 251224 is printed on the receipt as 25/12/24.
constexpr char kDate[] = "251224";
// Printed on the receipt as 14:30:05.
constexpr char kTime[] = "143005";

// The host of these tests: the link's own waits shortened; the pad answers at once unless a
// case says otherwise.
class Host : public testing::Host {
 public:
  explicit Host(CQuilletCtrl* control = new CQuilletCtrl()) : testing::Host(control) {
    ctrl->seams.canadian.padTimings = testing::ShortTimings();
  }
  std::string ProcessCanadianTransaction(const std::string& request, short mode,
                                         const std::string& trace = kTrace,
                                         const std::string& password = "pw") {
    return testing::Host::ProcessCanadianTransaction(request, mode, trace, password);
  }
};

// ---- requests and what came of them ----

struct RequestFields {
  // Used as the element name inside TStream, so "Admin" gives
  // <TStream><Admin>...</Admin></TStream>.
  std::string type = "Transaction";
  std::string tranCode = "Sale";
  // Digits seven to nine are the count that steps. 0010011230 holds 123, so a sale that uses a
  // number is sent as 0010011240, which holds 124; after 999 the count goes on with 1.
  std::string sequenceNo = "0010011230";
  std::string extra;  // more elements inside the type element, e.g. MagRetriesOnBadRead
  // The whole element and not just the figure, so that a case can put a Gratuity beside the
  // Purchase or clear it and send no Amount at all.
  std::string amount = "<Amount><Purchase>12.50</Purchase></Amount>";
};

// Joins the texts as they are, without escaping: amount and extra are markup, so whatever a case
// puts there must be well formed. The address, both ports and the TranType differ from what the
// server is later expected to see, as the first two name the server, ComPort names the pad's port,
// and Debit goes out as CanadianDebit.
std::string Request(int comPort, unsigned short serverPort, const RequestFields& f) {
  return "<TStream><" + f.type + "><IpAddress>127.0.0.1</IpAddress><IpPort>" +
         std::to_string(serverPort) + "</IpPort><ComPort>" + std::to_string(comPort) +
         "</ComPort><MerchantID>70123456</MerchantID><TranCode>" + f.tranCode +
         "</TranCode><TranType>Debit</TranType>" + f.amount + "<SequenceNo>" + f.sequenceNo +
         "</SequenceNo>" + f.extra + "</" + f.type + "></TStream>";
}

// The commands the pad received, by code ("03" for the abort), and their bodies after the code.
struct PadSaw {
  // Runs in parallel with bodies: entry i of both describes the same command, so the two must grow
  // together.
  std::vector<std::string> codes;
  std::vector<std::string> bodies;
  // Gives the body of the first command with that code; later ones, such as a second S20 after a
  // bad read, are not looked at. The text for a missing command differs from the bodies the tests
  // expect, so a comparison fails with a readable message.
  std::string Body(const std::string& code) const {
    for (size_t i = 0; i < codes.size(); ++i) {
      if (codes[i] == code) return bodies[i];
    }
    return "<not sent>";
  }
};

// Turns the raw packets into codes and bodies by cutting one framing byte in front and two behind.
// A packet of six bytes around S01 gives substr(1, 3), which is "S01" with an empty body. Packets
// under three bytes become an empty code and still take a place in the list, so stray traffic
// shows up in the comparison of codes.
PadSaw WhatThePadSaw(const SimulatedPinPad& pad) {
  PadSaw saw;
  for (const SimPacket& packet : pad.Packets()) {
    const std::string body = packet.bytes.size() >= 3
                                 ? packet.bytes.substr(1, packet.bytes.size() - 3)
                                 : std::string();
    // The abort is the bare two characters 03; other commands are split after their third
    // character. The code is cut from the body itself, so it can't be longer than the body and the
    // substr below stays in range.
    const std::string code = body == "03" ? body : body.substr(0, 3);
    saw.codes.push_back(code);
    saw.bodies.push_back(body.substr(code.size()));
  }
  return saw;
}

// The receipt's lines in order.
std::vector<std::string> ReceiptLines(const std::string& response) {
  // Collects Line1, Line2 and so on until Field reports one as missing. A gap in the numbering
  // therefore ends the list early, and a response without a receipt gives an empty vector.
  std::vector<std::string> lines;
  for (int i = 1;; ++i) {
    const std::string line = Field(response, "Line" + std::to_string(i));
    if (line == "<missing>") return lines;
    lines.push_back(line);
  }
}

// A receipt line with an amount: the label in 16 columns, the amount right-aligned in 10.
std::string AmountLine(const char* label, const char* amount) {
  // Both widths are minimums: "ACCT: CHEQUING" has 14 characters and gets two blanks, "$ 12.50"
  // has seven and gets three in front, which makes 26 in all. A label of more than 16 characters
  // would push the amount to the right instead of being cut.
  char line[64];
  std::snprintf(line, sizeof line, "%-16s%10s", label, amount);
  return line;
}

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The pad's MAC of the request for 12.50 (plus tip cents) on the default card.
std::string RequestMac(const std::string& total, const std::string& account,
                       const std::string& sequenceNo) {
  // Rebuilds the block the pad signs, independently of the control. The merchant number 70123456
  // follows "9.00", and the six zeros before total make a ten-digit amount only when total has
  // four digits: "1250" gives 0000001250. Account is "1" for chequing and "2" for savings. A
  // different width anywhere shifts the rest and changes the MAC.
  const std::string block = "9.0070123456" + std::string(14, ' ') + std::string(12, '0') +
                            "MO00" "000000" + total + account + sequenceNo + kTrack;
  // Computed with the pad's starting key, so it fits a request made before the pad has loaded new
  // keys from a reply.
  return PadMac(kPadMacKey, block);
}

// Besides building the vector, the parentheses of this call keep the commas of the list within one
// macro argument; a bare braced list inside EXPECT_EQ would be split by the preprocessor.
std::vector<std::string> Codes(std::initializer_list<const char*> codes) {
  return std::vector<std::string>(codes.begin(), codes.end());
}

// One Canadian call against a fresh pad and server: both scripted by the case.
struct Outcome {
  // Filled by Run once the call has returned. In server, entry 0 is the payment or key change and
  // entry 1, where there is one, the reversal that followed it.
  std::string response;
  PadSaw pad;
  SimPadState padAfter;
  std::vector<ConnectionRecord> server;
};

class Canadian : public ::testing::Test {
 protected:
  // A failure to open the pair is not reported here but in SetUp, because googletest's fatal
  // assertions return from the function and can't be used in a constructor.
  Canadian() : pair_(testing::kFirstTestPort) {}

  void SetUp() override {
    ASSERT_TRUE(pair_.ok()) << pair_.error();
    ASSERT_EQ("", testing::TestSettingsDifference()) << "the prefix holds the tests' settings";
  }

  // A server with the case's script, the reply's date and time fixed so the receipt is known.
  std::unique_ptr<PayServer> Serve(PayServerScript script = {}) {
    // script is a copy, so the fixed date and time go in without touching the caller's, and they
    // replace any the case has set.
    script.canadian.tranDate = kDate;
    script.canadian.tranTime = kTime;
    auto server = std::make_unique<PayServer>();
    // EXPECT and not ASSERT, since the fatal form needs a function that returns void. After a
    // failed start the test goes on and fails further down as well.
    EXPECT_TRUE(server->Start(kPassphrase, script)) << server->GetErrorText();
    return server;
  }

  // The script gets both the pad, for SetScript, and a separate state to edit. It runs before
  // SetState, so a state set directly on the pad inside the script would be overwritten; change
  // the state passed in instead.
  std::unique_ptr<SimulatedPinPad> StartPad(
      const std::function<void(SimulatedPinPad&, SimPadState&)>& script = nullptr) {
    auto pad = std::make_unique<SimulatedPinPad>();
    SimPadState state;
    if (script) script(*pad, state);
    pad->SetState(state);
    EXPECT_TRUE(pad->Start(pair_.padPort())) << pad->GetErrorText();
    return pad;
  }

  // The whole call, synchronous without the dialog unless mode says otherwise.
  Outcome Run(const RequestFields& fields,
              const std::function<void(SimulatedPinPad&, SimPadState&)>& padScript,
              const std::function<void(PayServerScript&)>& serverScript, short mode = 1,
              DWORD replyLimitMs = 0) {
    PayServerScript script;
    if (serverScript) serverScript(script);
    auto server = Serve(script);
    auto pad = StartPad(padScript);
    Host host;
    host.ctrl->seams.exchangeLimits.responseMilliseconds = replyLimitMs;
    Outcome outcome;
    outcome.response =
        host.ProcessCanadianTransaction(Request(pair_.hostPort(), server->Port(), fields), mode);
    EXPECT_FALSE(host.ctrl->Busy) << "the call ended its busy period";
    EXPECT_TRUE(host.sink->events.empty()) << "a synchronous call fires no event";
    pad->Stop();
    outcome.pad = WhatThePadSaw(*pad);
    outcome.padAfter = pad->State();
    server->Stop();
    outcome.server = server->Records();
    return outcome;
  }

  testing::SerialPair pair_;
};

// What every response must not carry, whatever the case.
void ExpectNoSecrets(const std::string& response, const std::string& name) {
  // The element names are searched as opening tags, so even an empty element counts as a leak. The
  // PIN block is searched by value as well, which finds it under any other name. Track2 is left
  // out of the list on purpose: the answer for a card that is not a debit card returns it.
  for (const char* secret : {"<MACValue>", "<MACKey>", "<PINKey>", "<FIELDKey>", kPinBlock,
                             "<PINBlock>"}) {
    EXPECT_FALSE(Contains(response, secret)) << name << " carries " << secret << ":\n"
                                             << response;
  }
}

// ---- the table of pad and server scenarios ----

struct Scenario {
  const char* name;
  RequestFields request;
  std::function<void(SimulatedPinPad&, SimPadState&)> pad;
  std::function<void(PayServerScript&)> server;
  const char* code;
  const char* status;
  const char* text;  // null: not looked at
  const char* sequenceNo;
  size_t receiptLines;     // 0: no PrintData at all
  const char* lastLine;    // of the receipt
  std::vector<std::string> padCodes;
  size_t serverRequests;
  std::function<void(const Outcome&)> more;
  DWORD replyLimitMs = 0;  // 0: the control's own ResponseTimeout
};

RequestFields WithExtra(const std::string& extra) {
  RequestFields fields;
  fields.extra = extra;
  return fields;
}

RequestFields WithSequence(const std::string& sequenceNo) {
  RequestFields fields;
  fields.sequenceNo = sequenceNo;
  return fields;
}

// An administrative request goes in its own element and has no amount, so the default Purchase is
// cleared.
RequestFields Admin(const std::string& tranCode) {
  RequestFields fields;
  fields.type = "Admin";
  fields.tranCode = tranCode;
  fields.amount.clear();
  return fields;
}

// A refund, with a track of the POS's own that must not reach the server.
RequestFields WithRefundAndTrack() {
  RequestFields fields;
  fields.tranCode = "Return";
  fields.extra = "<Track2>5555555555554444=25121201234567890</Track2>";
  return fields;
}

RequestFields WithTipPrompt() {
  RequestFields fields;
  // The word Prompt in place of a figure is what makes the control ask for the tip on the pad,
  // seen as the flag 01 in S70.
  fields.amount = "<Amount><Purchase>12.50</Purchase><Gratuity>Prompt</Gratuity></Amount>";
  return fields;
}

// The statuses answer successive commands of that code in order. For three bad reads the list is
// 01, 01, 01, 00: the last would succeed, so a control that read a fourth time would be found out.
auto PadStatuses(const char* code, std::vector<std::string> statuses) {
  // Captures by value because the lambda is kept in the static table long after this function has
  // returned. For code that copies just the pointer, which is fine for the string literals passed
  // in.
  return [=](SimulatedPinPad& pad, SimPadState&) {
    SimCommandScript script;
    script.statuses = statuses;
    pad.SetScript(code, script);
  };
}

// badMac is separate from the outcome, so a reply can approve or decline and still fail the pad's
// check. The two cases differ: the approval is reversed, the decline is not.
auto ServerOutcome(CanadianScript::Outcome outcome, bool badMac = false) {
  return [=](PayServerScript& s) {
    s.canadian.outcome = outcome;
    s.canadian.badMac = badMac;
  };
}

// Puts the separator after each pair, the last included, as the flattened request has it, so the
// results can be joined with more pairs directly.
std::string FlatPairs(std::initializer_list<const char*> pairs) {
  std::string flat;
  for (const char* pair : pairs) flat += std::string(pair) + kFs;
  return flat;
}

// The request of an approved chequing sale of 12.50 with SequenceNo 0010011240, as the server
// must receive it: in its element order, with the pad's track, PIN block and MAC.
std::string ApprovedSaleRequest() {
  return FlatPairs({"TStream=Transaction", "MerchantID=70123456", "TranCode=Sale",
                    "Purchase=12.50", "TranType=CanadianDebit",
                    "Track2=0123456789012345=25121201234567890", "Selection=Checking",
                    "PINBlock=0123456789ABCDEF"}) +
         "MACValue=" + RequestMac("1250", "1", "0010011240") + kFs + "SequenceNo=0010011240" +
         kFs;
}

// A server whose replies are changed on the way, as anyone on the wire can change them: RC4
// gives no integrity, and the MAC covers the codes, not the status. Replies without the text
// (the reversal's, say) pass unchanged.
auto OnTheWire(CanadianScript::Outcome outcome, std::string from, std::string to) {
  return [=](PayServerScript& s) {
    s.canadian.outcome = outcome;
    s.canadian.editReply = [=](const std::string& reply) {
      std::string edited = reply;
      const size_t at = edited.find(from);
      if (at != std::string::npos) edited.replace(at, from.size(), to);
      return edited;
    };
  };
}

// Several changes on the way, with the reply kept at its length as RC4 requires: what they add
// is taken back from the layout between the elements (the declaration, tabs, line ends), what
// they take away is given back as blanks before the end. Only a purchase's reply (the one with a
// bank code) is changed; changes that do not fit leave it as it was.
using WireEdits = std::vector<std::pair<std::string, std::string>>;

std::string SameLengthEdit(const std::string& reply, const WireEdits& edits) {
  if (!Contains(reply, "<BankRespCode>")) return reply;
  std::string edited = reply;
  for (const auto& [from, to] : edits) {
    const size_t at = edited.find(from);
    if (at == std::string::npos) return reply;
    edited.replace(at, from.size(), to);
  }
  const std::string declaration = "<?xml version=\"1.0\"?>\r\n";
  if (edited.size() > reply.size() && edited.compare(0, declaration.size(), declaration) == 0) {
    edited.erase(0, declaration.size());
  }
  for (const char layout : {'\t', '\r', '\n'}) {
    for (size_t at = edited.find(layout); edited.size() > reply.size() && at != std::string::npos;
         at = edited.find(layout)) {
      edited.erase(at, 1);
    }
  }
  if (edited.size() > reply.size()) return reply;
  edited.insert(edited.rfind("</RStream>"), reply.size() - edited.size(), ' ');
  return edited;
}

auto OnTheWireKeepingLength(CanadianScript::Outcome outcome, WireEdits edits,
                            bool badMac = false) {
  return [=](PayServerScript& s) {
    s.canadian.outcome = outcome;
    s.canadian.badMac = badMac;
    s.canadian.editReply = [=](const std::string& reply) { return SameLengthEdit(reply, edits); };
  };
}

// In place of the server's status: "Approved", a return code of success and "Approved" again.
// The control reads the first element of a name; what it writes over an outcome it refuses must
// leave no such element ahead of its own for a POS that reads the same way.
const std::string kSecondApproval = "<CmdStatus>Approved</CmdStatus>"
                                    "<VornReturnCode>000000</VornReturnCode>"
                                    "<CmdStatus>Approved</CmdStatus>";

// The reversal the server received on the call's second connection: ReverseSale, with the
// queue number the reply gave (empty: none, and no element at all); and what the response says
// of it.
void ExpectReversal(const Outcome& o, const std::string& queueNo,
                    const std::string& status = "Accepted") {
  EXPECT_EQ(Field(o.response, "ReversalStatus"), status);
  ASSERT_EQ(o.server.size(), 2u) << "the sale and its reversal";
  const std::string& flat = o.server.at(1).flatRequest;
  EXPECT_TRUE(Contains(flat, kFs + "TranCode=ReverseSale" + kFs)) << flat;
  EXPECT_TRUE(Contains(flat, "Track2=0123456789012345=25121201234567890" + kFs))
      << "the request as it was sent";
  if (queueNo.empty()) {
    EXPECT_FALSE(Contains(flat, "ReversalQueNo")) << flat;
  } else {
    EXPECT_TRUE(Contains(flat, kFs + "ReversalQueNo=" + queueNo + kFs)) << flat;
  }
}

constexpr char kCodesDisagree[] = "Reply Status Does Not Match Its Response Codes.";
constexpr char kNoBankCode[] = "No Bank Response Code in the Reply.";
constexpr char kNotCompleted[] = "   TRANSACTION NOT COMPLETED";

const std::vector<Scenario>& Scenarios() {
  using Outcome_ = CanadianScript::Outcome;
  static const std::vector<Scenario> scenarios = {
      {"ApprovedChequingSale", {}, nullptr, nullptr, "000000", "Approved",
       "Approved by the simulated server", "0010011240", 10, "00 APPROVED - THANK YOU 001",
       Codes({"S01", "S95", "S20", "S70", "S71"}), 1,
       [](const Outcome& o) {
         const ConnectionRecord& sent = o.server.at(0);
         EXPECT_EQ(sent.flatRequest, ApprovedSaleRequest())
             << "the request in its element order, with the pad's own MAC";
         EXPECT_TRUE(sent.canadian.requestMacValid);
         EXPECT_EQ(o.pad.Body("S20"), "020") << "the customer has 20 s to swipe";
         EXPECT_EQ(o.pad.Body("S70"), "0012.50" + kFs + "00" + kFs +
                                          "9.0070123456" + std::string(14, ' ') +
                                          std::string(12, '0') + "MO00000000" "12501" +
                                          "0010011240" + kTrack);
         const std::vector<std::string> lines = ReceiptLines(o.response);
         EXPECT_EQ(lines.at(0), "TYPE: PURCHASE");
         EXPECT_EQ(lines.at(2), AmountLine("ACCT: CHEQUING", "$ 12.50"));
         EXPECT_EQ(lines.at(4), "CARD NUMBER: ************2345");
         EXPECT_EQ(lines.at(5), "DATE/TIME: 25/12/24 14:30:05");
         EXPECT_EQ(lines.at(6), "REFERENCE #: 70123456 0010011240 S");
         EXPECT_EQ(lines.at(7), "AUTHOR. #: 123456");
         EXPECT_NE(o.padAfter.macKey, kPadMacKey) << "the pad loaded the reply's new keys";
         EXPECT_EQ(Field(o.response, "ReversalQueNo"), "<missing>");
       }},
      {"SavingsRecomputesTheMac", {},
       [](SimulatedPinPad&, SimPadState& s) { s.accountKey.assign(1, 'S'); }, nullptr, "000000",
       "Approved", nullptr, "0010011240", 10, "00 APPROVED - THANK YOU 001",
       Codes({"S01", "S95", "S20", "S70", "S66", "S71"}), 1,
       [](const Outcome& o) {
         EXPECT_TRUE(Contains(o.server.at(0).flatRequest, "Selection=Savings" + kFs +
                                                              "PINBlock=0123456789ABCDEF" + kFs +
                                                              "MACValue=" +
                                                              RequestMac("1250", "2",
                                                                         "0010011240")));
         EXPECT_TRUE(o.server.at(0).canadian.requestMacValid);
         EXPECT_EQ(ReceiptLines(o.response).at(2), AmountLine("ACCT: SAVINGS", "$ 12.50"));
       }},
      {"TipEnteredOnThePad", WithTipPrompt(), nullptr, nullptr, "000000", "Approved", nullptr,
       "0010011240", 13, "00 APPROVED - THANK YOU 001",
       Codes({"S01", "S95", "S20", "S70", "S66", "S71"}), 1,
       [](const Outcome& o) {
         EXPECT_TRUE(Contains(o.pad.Body("S70"), "0012.50" + kFs + "01" + kFs))
             << "the tip prompt flag, and the total before the tip";
         EXPECT_TRUE(Contains(o.server.at(0).flatRequest,
                              "Purchase=12.50" + kFs + "Gratuity=1.50" + kFs))
             << "Gratuity under Amount";
         EXPECT_TRUE(Contains(o.server.at(0).flatRequest,
                              "MACValue=" + RequestMac("1400", "1", "0010011240")))
             << "the MAC over the total with the tip";
         EXPECT_TRUE(o.server.at(0).canadian.requestMacValid);
         const std::vector<std::string> lines = ReceiptLines(o.response);
         EXPECT_EQ(lines.at(3), AmountLine("TIP", "$ 1.50"));
         EXPECT_EQ(lines.at(5), AmountLine("TOTAL AMOUNT", "$ 14.00"));
       }},
      {"ApprovalThePadRejectsIsReversed", {}, nullptr, ServerOutcome(Outcome_::kApprove, true),
       "003055", "Error", "MAC Did Not Verify.", "0010011240", 10,
       "   TRANSACTION NOT COMPLETED", Codes({"S01", "S95", "S20", "S70", "S71"}), 2,
       [](const Outcome& o) {
         EXPECT_EQ(Field(o.response, "ResponseOrigin"), "Client");
         for (const char* gone : {"AuthCode", "RefNo", "CaptureStatus", "BankRespCode",
                                  "ISORespCode"}) {
           EXPECT_EQ(Field(o.response, gone), "<missing>") << gone << " of the approval";
         }
         const ConnectionRecord& reversal = o.server.at(1);
         EXPECT_EQ(reversal.canadian.tranCode, "ReverseSale");
         EXPECT_EQ(reversal.canadian.reversalQueNo, "000001") << "the reply's queue number";
         EXPECT_TRUE(Contains(reversal.flatRequest, "ReversalQueNo=000001"));
         EXPECT_EQ(o.padAfter.macKey, kPadMacKey) << "no keys were loaded";
       }},
      // Unverified, the decline may be an approval changed on the way: it keeps the codes it
      // showed, and is reversed all the same.
      {"DeclineThePadRejectsIsReversedKeepingItsCodes", {}, nullptr,
       ServerOutcome(Outcome_::kDecline, true), "003055", "Error", "MAC Did Not Verify.",
       "0010011240", 10, kNotCompleted, Codes({"S01", "S95", "S20", "S70", "S71"}), 2,
       [](const Outcome& o) {
         EXPECT_EQ(Field(o.response, "BankRespCode"), "050");
         EXPECT_EQ(Field(o.response, "ISORespCode"), "05");
         ExpectReversal(o, "000001");
       }},
      // The status is not under the MAC: a verified decline shown as "Approved" is no approval,
      // and the verified codes say no money moved.
      {"DeclineShownAsApprovedIsRefused", {}, nullptr,
       OnTheWire(Outcome_::kDecline, "<CmdStatus>Declined<", "<CmdStatus>Approved<"), "003055",
       "Error", kCodesDisagree, "0010011240", 10, kNotCompleted,
       Codes({"S01", "S95", "S20", "S70", "S71"}), 1,
       [](const Outcome& o) {
         for (const char* gone : {"AuthCode", "BankRespCode", "ISORespCode"}) {
           EXPECT_EQ(Field(o.response, gone), "<missing>") << gone;
         }
       }},
      // A verified approval shown as "Declined": the money moved, so it is reversed.
      {"ApprovalShownAsDeclinedIsReversed", {}, nullptr,
       OnTheWire(Outcome_::kApprove, "<CmdStatus>Approved<", "<CmdStatus>Declined<"), "003055",
       "Error", kCodesDisagree, "0010011240", 10, kNotCompleted,
       Codes({"S01", "S95", "S20", "S70", "S71"}), 2,
       [](const Outcome& o) {
         EXPECT_EQ(Field(o.response, "AuthCode"), "<missing>");
         ExpectReversal(o, "000001", "Answered");
       }},
      // An "Error" with the codes and the success code of an approval contradicts itself: it
      // reaches the POS as the control's error, with nothing of the approval left in it.
      {"ErrorWithApprovingCodesIsReversed", {}, nullptr,
       OnTheWire(Outcome_::kApprove, "<CmdStatus>Approved<", "<CmdStatus>Error<"), "003055",
       "Error", kCodesDisagree, "0010011230", 10, kNotCompleted,
       Codes({"S01", "S95", "S20", "S70", "S09"}), 2,
       [](const Outcome& o) {
         for (const char* gone : {"AuthCode", "RefNo", "CaptureStatus", "BankRespCode",
                                  "ISORespCode"}) {
           EXPECT_EQ(Field(o.response, gone), "<missing>") << gone;
         }
         ExpectReversal(o, "000001", "Answered");
       }},
      // Nor is a verified approval whose return code says it failed: a POS may read that.
      {"ApprovalWithAFailureCodeIsReversed", {}, nullptr,
       OnTheWire(Outcome_::kApprove, "<VornReturnCode>000000<", "<VornReturnCode>000096<"),
       "003055", "Error", kCodesDisagree, "0010011240", 10, kNotCompleted,
       Codes({"S01", "S95", "S20", "S70", "S71"}), 2,
       [](const Outcome& o) { ExpectReversal(o, "000001", "Answered"); }},
      // A POS may compare without letter case, and the writer leaves a CDATA section out: a
      // decline that would reach it reading "Approved" either way is refused.
      {"DeclineShownAsApprovedInCapitalsIsRefused", {}, nullptr,
       OnTheWire(Outcome_::kDecline, "<CmdStatus>Declined<", "<CmdStatus>APPROVED<"), "003055",
       "Error", kCodesDisagree, "0010011240", 10, kNotCompleted,
       Codes({"S01", "S95", "S20", "S70", "S71"}), 1, nullptr},
      {"DeclineThatWouldBeWrittenApprovedIsRefused", {}, nullptr,
       OnTheWire(Outcome_::kDecline, "<CmdStatus>Declined</CmdStatus>",
                 "<CmdStatus>Approved<![CDATA[x]]></CmdStatus>"),
       "003055", "Error", kCodesDisagree, "0010011240", 10, kNotCompleted,
       Codes({"S01", "S95", "S20", "S70", "S71"}), 1, nullptr},
      // Unverified codes that read as an approval go even when the status says "Declined".
      {"UnverifiedDeclineWithApprovingCodesLosesThem", {}, nullptr,
       [](PayServerScript& s) {
         OnTheWire(Outcome_::kApprove, "<CmdStatus>Approved<", "<CmdStatus>Declined<")(s);
         s.canadian.badMac = true;
       },
       "003055", "Error", "MAC Did Not Verify.", "0010011240", 10, kNotCompleted,
       Codes({"S01", "S95", "S20", "S70", "S71"}), 2,
       [](const Outcome& o) {
         for (const char* gone : {"AuthCode", "RefNo", "CaptureStatus", "BankRespCode"}) {
           EXPECT_EQ(Field(o.response, gone), "<missing>") << gone;
         }
         ExpectReversal(o, "000001", "Answered");
       }},
      // What became of a reversal is the control's to say: a server's own ReversalStatus goes.
      {"ServerSentReversalStatusIsRemoved", {}, nullptr,
       OnTheWire(Outcome_::kApprove, "<SequenceNo>",
                 "<ReversalStatus>Accepted</ReversalStatus><SequenceNo>"),
       "000000", "Approved", nullptr, "0010011240", 10, "00 APPROVED - THANK YOU 001",
       Codes({"S01", "S95", "S20", "S70", "S71"}), 1, nullptr},
      // A verified 899 is a decline whatever the status says: the number steps back.
      {"Decline899ShownAsApprovedStillStepsBack", {}, nullptr,
       OnTheWire(Outcome_::kDecline899, "<CmdStatus>Declined<", "<CmdStatus>Approved<"),
       "003055", "Error", kCodesDisagree, "0010011230", 10, kNotCompleted,
       Codes({"S01", "S95", "S20", "S70", "S71"}), 1, nullptr},
      // The login's refusal comes before the server has proved itself: one that reads as an
      // approval is none (and, the request never sent, nothing is reversed).
      {"LoginRefusalThatReadsAsAnApproval", {}, nullptr,
       [](PayServerScript& s) {
         s.afterLogin = PayServerScript::AfterLogin::kRefuse;
         s.refusalDocument =
             "<RStream><CmdResponse><VornReturnCode>000000</VornReturnCode>"
             "<CmdStatus>Approved</CmdStatus></CmdResponse><BankRespCode>001</BankRespCode>"
             "<ISORespCode>00</ISORespCode><AuthCode>123456</AuthCode></RStream>";
       },
       "003055", "Error", kCodesDisagree, "0010011230", 10, kNotCompleted,
       Codes({"S01", "S95", "S20", "S70", "S09"}), 1,
       [](const Outcome& o) {
         EXPECT_EQ(Field(o.response, "AuthCode"), "<missing>");
         EXPECT_FALSE(o.server.at(0).requestReceived);
       }},
      // "Error" is not under the MAC either, and neither are codes the pad is never asked to
      // verify: a verified approval shown as an error without its codes, or with a decline's,
      // may have moved the money as much as one that keeps them.
      {"ApprovalShownAsAnErrorWithoutCodesIsReversed", {}, nullptr,
       OnTheWireKeepingLength(Outcome_::kApprove,
                              {{"<CmdStatus>Approved<", "<CmdStatus>Error<"},
                               {"<BankRespCode>001<", "<BankRespCode>   <"}}),
       "003055", "Error", kCodesDisagree, "0010011230", 10, kNotCompleted,
       Codes({"S01", "S95", "S20", "S70", "S09"}), 2,
       [](const Outcome& o) { ExpectReversal(o, "000001"); }},
      {"ApprovalShownAsAnErrorWithADeclinesCodesIsReversed", {}, nullptr,
       OnTheWireKeepingLength(Outcome_::kApprove,
                              {{"<CmdStatus>Approved<", "<CmdStatus>Error<"},
                               {"<BankRespCode>001<", "<BankRespCode>050<"},
                               {"<ISORespCode>00<", "<ISORespCode>05<"}}),
       "003055", "Error", kCodesDisagree, "0010011230", 10, kNotCompleted,
       Codes({"S01", "S95", "S20", "S70", "S09"}), 2,
       [](const Outcome& o) { ExpectReversal(o, "000001"); }},
      // A verified decline made to read "Approved" twice: refused, and nothing of an approval
      // may be left ahead of the control's own status and code.
      {"DeclineWithASecondApprovalStaysRefused", {}, nullptr,
       OnTheWireKeepingLength(
           Outcome_::kDecline,
           {{"<ResponseOrigin>Server</ResponseOrigin>", ""},
            {"<CmdStatus>Declined</CmdStatus>", kSecondApproval},
            {"<TextResponse>Declined by the simulated server<", "<TextResponse>Approved<"},
            {"<ISORespCode>05</ISORespCode>",
             "<ISORespCode>05</ISORespCode><BankRespCode>001</BankRespCode>"
             "<ISORespCode>00</ISORespCode>"}}),
       "003055", "Error", nullptr, "0010011240", 10, kNotCompleted,
       Codes({"S01", "S95", "S20", "S70", "S71"}), 1,
       [](const Outcome& o) {
         for (const char* gone : {"AuthCode", "BankRespCode", "ISORespCode"}) {
           EXPECT_EQ(Field(o.response, gone), "<missing>") << gone << ":\n" << o.response;
         }
       }},
      // An approval whose MAC was spoiled on the way, with a second status, return code and
      // AuthCode: reversed, so nothing in the response may tell the POS it was approved.
      {"ReversedApprovalWithASecondStatusShowsNoApproval", {}, nullptr,
       OnTheWireKeepingLength(
           Outcome_::kApprove,
           {{"<ResponseOrigin>Server</ResponseOrigin>", ""},
            {"<CmdStatus>Approved</CmdStatus>", kSecondApproval},
            {"<TextResponse>Approved by the simulated server<", "<TextResponse>Approved<"},
            {"<CaptureStatus>Y</CaptureStatus>",
             "<CaptureStatus>Y</CaptureStatus><AuthCode>123456</AuthCode>"}},
           true),
       "003055", "Error", "MAC Did Not Verify.", "0010011240", 10, kNotCompleted,
       Codes({"S01", "S95", "S20", "S70", "S71"}), 2,
       [](const Outcome& o) {
         for (const char* gone : {"AuthCode", "RefNo", "CaptureStatus", "BankRespCode",
                                  "ISORespCode"}) {
           EXPECT_EQ(Field(o.response, gone), "<missing>") << gone << ":\n" << o.response;
         }
         ExpectReversal(o, "000001");
       }},
      {"RefundThePadRejectsIsReversedAsAReturn", WithRefundAndTrack(), nullptr,
       ServerOutcome(Outcome_::kApprove, true), "003055", "Error", "MAC Did Not Verify.",
       "0010011240", 10, "   TRANSACTION NOT COMPLETED",
       Codes({"S01", "S95", "S20", "S70", "S71"}), 2,
       [](const Outcome& o) {
         EXPECT_EQ(o.pad.Body("S70").substr(0, 2), "01") << "English, and the return flag";
         EXPECT_EQ(o.server.at(0).canadian.tranCode, "Return");
         EXPECT_TRUE(Contains(o.server.at(0).flatRequest,
                              "Track2=0123456789012345=25121201234567890" + kFs))
             << "the track is the pad's, not the one in the request";
         EXPECT_FALSE(Contains(o.server.at(0).flatRequest, "5555"));
         EXPECT_TRUE(o.server.at(0).canadian.requestMacValid);
         EXPECT_EQ(o.server.at(1).canadian.tranCode, "ReverseReturn");
       }},
      {"Decline899StepsTheNumberBack", {}, nullptr, ServerOutcome(Outcome_::kDecline899),
       "000000", "Declined", nullptr, "0010011230", 10, "05 TRANSACTION NOT APPROVED 899",
       Codes({"S01", "S95", "S20", "S70", "S71"}), 1,
       [](const Outcome& o) {
         EXPECT_EQ(o.server.at(0).canadian.sequenceNo, "0010011240");
       }},
      {"Decline899StepsBackOverTheWrap", WithSequence("0010019990"), nullptr,
       ServerOutcome(Outcome_::kDecline899), "000000", "Declined", nullptr, "0010019990", 10,
       "05 TRANSACTION NOT APPROVED 899", Codes({"S01", "S95", "S20", "S70", "S71"}), 1,
       [](const Outcome& o) {
         EXPECT_EQ(o.server.at(0).canadian.sequenceNo, "0010010010") << "after 999 comes 1";
       }},
      // Nothing vouches for an "Error" either (it too could be an approval changed on the
      // way): the pad is told no result came, the POS gets the error, and the sale is reversed.
      {"ServerErrorTellsThePadAndIsReversed", {}, nullptr, ServerOutcome(Outcome_::kError),
       "000096", "Error", nullptr, "0010011230", 10, kNotCompleted,
       Codes({"S01", "S95", "S20", "S70", "S09"}), 2,
       [](const Outcome& o) { ExpectReversal(o, "", "Accepted"); }},
      // The server had the request and may have approved it: whatever it answered, or did
      // not, the sale is reversed, with no queue number since no reply gave one.
      {"ReplyNotADocumentIsReversed", {}, nullptr,
       [](PayServerScript& s) { s.replyDocument = "APPROVED (not a document)"; }, "003050",
       "Error", nullptr, "0010011230", 10, kNotCompleted,
       Codes({"S01", "S95", "S20", "S70", "S09"}), 2,
       [](const Outcome& o) { ExpectReversal(o, "", "Answered"); }},
      {"ReplyTooLateIsReversed", {}, nullptr,
       [](PayServerScript& s) { s.reply = PayServerScript::Reply::kNone; }, "003010", "Error",
       nullptr, "0010011230", 10, kNotCompleted, Codes({"S01", "S95", "S20", "S70", "S09"}), 2,
       [](const Outcome& o) {
         EXPECT_EQ(o.server.at(0).flatRequest, ApprovedSaleRequest());
         ExpectReversal(o, "", "Sent");
       },
       1500},
      {"ConnectionLostAfterTheRequestIsReversed", {}, nullptr,
       [](PayServerScript& s) { s.reply = PayServerScript::Reply::kClose; }, "003007", "Error",
       nullptr, "0010011230", 10, kNotCompleted, Codes({"S01", "S95", "S20", "S70", "S09"}), 2,
       [](const Outcome& o) { ExpectReversal(o, "", "Sent"); }},
      // Before the request went out nothing can have moved: a refused login is not reversed.
      {"LoginRefusedIsNotReversed", {}, nullptr,
       [](PayServerScript& s) { s.afterLogin = PayServerScript::AfterLogin::kRefuse; }, "000401",
       "Error", nullptr, "0010011230", 10, kNotCompleted,
       Codes({"S01", "S95", "S20", "S70", "S09"}), 1, nullptr},
      // Blank, the bank code gives the pad nothing to verify: "Approved" alone is no approval.
      {"ApprovalWithABlankBankCodeIsReversed", {}, nullptr,
       OnTheWire(Outcome_::kApprove, "<BankRespCode>001<", "<BankRespCode>   <"), "003055",
       "Error", kNoBankCode, "0010011230", 10, kNotCompleted,
       Codes({"S01", "S95", "S20", "S70", "S09"}), 2,
       [](const Outcome& o) {
         EXPECT_EQ(Field(o.response, "AuthCode"), "<missing>");
         EXPECT_EQ(Field(o.response, "ReversalQueNo"), "<missing>");
         ExpectReversal(o, "000001");
       }},
      // An unverifiable approval without a CmdResponse to mark cannot be answered as the
      // reply: it is still reversed.
      {"UnmarkableApprovalIsStillReversed", {}, nullptr,
       [](PayServerScript& s) {
         s.canadian.badMac = true;
         s.canadian.editReply = [](const std::string& reply) {
           std::string edited = reply;
           for (size_t at; (at = edited.find("CmdResponse>")) != std::string::npos;) {
             edited.replace(at, 11, "Reply");
           }
           return edited;
         };
       },
       "003050", "Error", nullptr, "0010011240", 10, "   TRANSACTION NOT COMPLETED",
       Codes({"S01", "S95", "S20", "S70", "S71"}), 2,
       [](const Outcome& o) {
         EXPECT_EQ(o.server.at(1).canadian.tranCode, "ReverseSale");
       }},
      {"CancelOnThePad", {},
       [](SimulatedPinPad& pad, SimPadState&) {
         SimCommandScript cancel;
         cancel.cancelOnPad = true;
         pad.SetScript("S70", cancel);
       },
       nullptr, "003055", "Error", "CANCEL Key Pressed or Cancelled by POS.", "0010011230", 10,
       "   TRANSACTION CANCELLED", Codes({"S01", "S95", "S20", "S70"}), 0,
       [](const Outcome& o) {
         const std::vector<std::string> lines = ReceiptLines(o.response);
         EXPECT_EQ(lines.at(6), "REFERENCE #: 70123456") << "no reply, no sequence number";
         EXPECT_EQ(lines.at(7), "AUTHOR. #: ");
       }},
      {"NotADebitCard", {},
       [](SimulatedPinPad&, SimPadState& s) {
         s.cardTrack = ";0123456789012345=25121011234567890?";
       },
       nullptr, "003067", "Error", "Not a Canadian Debit Card.", "0010011230", 0, nullptr,
       Codes({"S01", "S95", "S20"}), 0,
       [](const Outcome& o) {
         EXPECT_EQ(Field(o.response, "Track2"), "0123456789012345=25121011234567890")
             << "the POS may take the card another way";
       }},
      {"ThreeBadReads", WithExtra("<MagRetriesOnBadRead>3</MagRetriesOnBadRead>"),
       PadStatuses("S20", {"01", "01", "01", "00"}), nullptr, "003055", "Error",
       "Bad Mag Card Read.", "0010011230", 0, nullptr, Codes({"S01", "S95", "S20", "S20", "S20"}),
       0, nullptr},
      {"BadReadThenAGoodOne", WithExtra("<MagRetriesOnBadRead>3</MagRetriesOnBadRead>"),
       PadStatuses("S20", {"01", "00"}), nullptr, "000000", "Approved", nullptr, "0010011240",
       10, "00 APPROVED - THANK YOU 001",
       Codes({"S01", "S95", "S20", "S20", "S70", "S71"}), 1, nullptr},
      {"TimeoutOnTheFirstReadEndsAtOnce",
       WithExtra("<MagRetriesOnBadRead>3</MagRetriesOnBadRead>"), PadStatuses("S20", {"02"}),
       nullptr, "003055", "Error", "Timeout Returned from PinPad.", "0010011230", 0, nullptr,
       Codes({"S01", "S95", "S20"}), 0, nullptr},
      {"SerialNumberOfAnotherMerchant", {},
       [](SimulatedPinPad&, SimPadState& s) { s.serialNumber = "QPAD1234577890"; }, nullptr,
       "003066", "Error", "The MerchantId Supplied does NOT match the PinPad SerialNo.",
       "0010011230", 0, nullptr, Codes({"S01", "S95"}), 0, nullptr},
      {"PadReset", Admin("PadReset"),
       [](SimulatedPinPad&, SimPadState& s) { s.serialNumber = "of another merchant"; },
       nullptr, "000000", "Success", "Reset Successful.", "0010011230", 0, nullptr,
       Codes({"S01"}), 0, nullptr},
      {"KeyChangeVerified", Admin("KeyChange"), nullptr, nullptr, "000000", "Success",
       "Working keys changed by the simulated server", "0010011230", 0, nullptr,
       Codes({"S01", "S95", "S71"}), 1,
       [](const Outcome& o) {
         EXPECT_EQ(o.server.at(0).canadian.tranCode, "KeyChange");
         EXPECT_FALSE(Contains(o.server.at(0).flatRequest, "Track2"));
         EXPECT_FALSE(Contains(o.server.at(0).flatRequest, "ComPort"));
         EXPECT_NE(o.padAfter.macKey, kPadMacKey) << "the pad loaded the new keys";
         EXPECT_TRUE(Contains(o.pad.Body("S71"), kFs + "00" + kFs + "007" + kFs));
       }},
      {"KeyChangeNotVerified", Admin("KeyChange"), nullptr,
       ServerOutcome(Outcome_::kApprove, true), "003055", "Error", "MAC Did Not Verify.",
       "0010011230", 0, nullptr, Codes({"S01", "S95", "S71"}), 1, nullptr},
      // Only a verified "Success" is taken up by the pad; any other answer is not put to it.
      {"KeyChangeDeclinedIsNotPutToThePad", Admin("KeyChange"), nullptr,
       ServerOutcome(Outcome_::kDecline), "000000", "Declined",
       "Working keys not changed by the simulated server", "0010011230", 0, nullptr,
       Codes({"S01", "S95"}), 1, nullptr},
      {"FrenchCard", {},
       [](SimulatedPinPad&, SimPadState& s) {
         s.cardTrack = ";0123456789012345=25121201234567892?";
       },
       nullptr, "000000", "Approved", nullptr, "0010011240", 10, "00 APPROUVEE - MERCI 001",
       Codes({"S01", "S95", "S20", "S70", "S71"}), 1,
       [](const Outcome& o) {
         EXPECT_EQ(ReceiptLines(o.response).at(0), "TYPE: ACHAT");
         EXPECT_EQ(o.pad.Body("S70").substr(0, 1), "1") << "the pad speaks French";
         EXPECT_EQ(o.pad.Body("S71").substr(0, 1), "1");
       }},
      // Only the pad's card, PIN block, MAC and account reach the server, however many of
      // them the host put into its request.
      {"HostSentPadFieldsAreDropped",
       WithExtra("<Track2>5555555555554444=2512120</Track2><PINBlock>FFFFFFFFFFFFFFFF</PINBlock>"
                 "<Track2>4111111111111111=2512120</Track2><MACValue>DEADBEEF</MACValue>"
                 "<Selection>Savings</Selection><SequenceNo>0010015550</SequenceNo>"
                 "<TranType>Credit</TranType><ReversalQueNo>000777</ReversalQueNo>"),
       nullptr, nullptr, "000000", "Approved", nullptr, "0010011240", 10,
       "00 APPROVED - THANK YOU 001", Codes({"S01", "S95", "S20", "S70", "S71"}), 1,
       [](const Outcome& o) { EXPECT_EQ(o.server.at(0).flatRequest, ApprovedSaleRequest()); }},
      // The tip is the customer's, typed on the pad: one the host sent besides its "Prompt"
      // would reach the server ahead of it, over a total the pad never showed nor MACed.
      {"HostSentTipBesidesThePromptIsDropped",
       [] {
         RequestFields fields;
         fields.amount = "<Amount><Purchase>12.50</Purchase><Gratuity>Prompt</Gratuity>"
                         "<Gratuity>5.00</Gratuity></Amount>";
         return fields;
       }(),
       nullptr, nullptr, "000000", "Approved", nullptr, "0010011240", 13,
       "00 APPROVED - THANK YOU 001", Codes({"S01", "S95", "S20", "S70", "S66", "S71"}), 1,
       [](const Outcome& o) {
         const std::string& flat = o.server.at(0).flatRequest;
         EXPECT_TRUE(Contains(flat, "Purchase=12.50" + kFs + "Gratuity=1.50" + kFs)) << flat;
         EXPECT_FALSE(Contains(flat, "Gratuity=5.00")) << flat;
         EXPECT_TRUE(o.server.at(0).canadian.requestMacValid);
         EXPECT_EQ(ReceiptLines(o.response).at(3), AmountLine("TIP", "$ 1.50"));
       }},
      // A tip that is not a number ("-500" would lower the MACed total) is the pad's error.
      {"TipThatIsNotANumber", WithTipPrompt(),
       [](SimulatedPinPad&, SimPadState& s) { s.tipCents = "-500"; }, nullptr, "003055",
       "Error", "Unsuccessful from PinPad on Pin Entry Request.", "0010011230", 13,
       kNotCompleted, Codes({"S01", "S95", "S20", "S70"}), 0, nullptr},
      // A tip the control cannot add to the purchase is refused, not charged as another amount.
      {"TipTooLargeToAdd", WithTipPrompt(),
       [](SimulatedPinPad&, SimPadState& s) { s.tipCents = "99999999999"; }, nullptr,
       "003055", "Error", "Total Amount Out of Range.", "0010011230", 13,
       "   TRANSACTION NOT COMPLETED", Codes({"S01", "S95", "S20", "S70"}), 0, nullptr},
  };
  return scenarios;
}

TEST_F(Canadian, PadAndServerScenarios) {
  for (const Scenario& c : Scenarios()) {
    SCOPED_TRACE(c.name);
    const Outcome o = Run(c.request, c.pad, c.server, 1, c.replyLimitMs);
    EXPECT_EQ(Field(o.response, "VornReturnCode"), c.code) << o.response;
    EXPECT_EQ(Field(o.response, "CmdStatus"), c.status);
    if (c.text != nullptr) {
      EXPECT_EQ(Field(o.response, "TextResponse"), c.text);
    }
    EXPECT_EQ(Field(o.response, "SequenceNo"), c.sequenceNo) << "the number to send next";
    const std::vector<std::string> lines = ReceiptLines(o.response);
    EXPECT_EQ(lines.size(), c.receiptLines);
    if (c.receiptLines == 0) {
      EXPECT_FALSE(Contains(o.response, "PrintData"));
    }
    if (c.lastLine != nullptr && !lines.empty()) {
      EXPECT_EQ(lines.back(), c.lastLine);
    }
    EXPECT_EQ(o.pad.codes, c.padCodes) << "the pad's commands in order";
    EXPECT_EQ(o.server.size(), c.serverRequests) << "connections to the server";
    ExpectNoSecrets(o.response, c.name);
    if (o.server.size() < 2) {
      EXPECT_EQ(Field(o.response, "ReversalStatus"), "<missing>") << "no reversal was sent";
    }
    if (c.more) c.more(o);
  }
}

// The connection fails after the PIN entry, which is why the pad gets S09 and a full receipt is
// still printed. No server took the request, so the count stays at 123.
TEST_F(Canadian, NoServerTellsThePadAndAnswersWithTheExchangesDocument) {
  const Outcome o = Run({}, nullptr, [](PayServerScript& s) { s.refuseConnections = true; });
  EXPECT_EQ(Field(o.response, "VornReturnCode"), "003051");
  EXPECT_EQ(Field(o.response, "TextResponse"), "No Connection to any Server!");
  EXPECT_EQ(Field(o.response, "SequenceNo"), "0010011230") << "the request's number stays";
  EXPECT_EQ(Field(o.response, "UserTraceData"), kTrace);
  EXPECT_EQ(ReceiptLines(o.response).size(), 10u);
  EXPECT_EQ(o.pad.codes, Codes({"S01", "S95", "S20", "S70", "S09"}));
}

// ---- cancels ----

TEST_F(Canadian, TheDialogsCancelDuringPinEntryCancelsIt) {
  auto server = Serve();
  auto pad = StartPad([](SimulatedPinPad& p, SimPadState&) {
    SimCommandScript slow;  // the customer takes longer than any test
    slow.replyDelayMs = 20000;
    p.SetScript("S70", slow);
  });
  Host host;
  bool clicked = false;
  std::string response;
  {
    // The timer works while the synchronous call is running on this same thread. The block around
    // it ends the timer before the checks, so its callback no longer touches the captured
    // variables.
    HostTimer timer(50, [&] {
      const PadSaw saw = WhatThePadSaw(*pad);
      // Waits until S70 is the latest command, so the click falls into the PIN entry, and lets no
      // later tick click again.
      if (clicked || saw.codes.empty() || saw.codes.back() != "S70") return;
      HWND dialog = testing::ProcessingDialogOf(GetCurrentThreadId());
      if (dialog == nullptr || !IsWindowVisible(dialog)) return;
      clicked = true;
      // Posted and not sent, so the click is handled from the message queue after this callback
      // has returned, as a user's click would be.
      PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    });
    response = host.ProcessCanadianTransaction(
        Request(pair_.hostPort(), server->Port(), RequestFields{}), 0);
  }
  EXPECT_TRUE(clicked) << "the dialog was up during the PIN entry";
  EXPECT_EQ(Field(response, "VornReturnCode"), "003055");
  EXPECT_EQ(Field(response, "TextResponse"), "CANCEL Key Pressed or Cancelled by POS.");
  const std::vector<std::string> lines = ReceiptLines(response);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines.back(), "   TRANSACTION CANCELLED");
  EXPECT_EQ(WhatThePadSaw(*pad).codes, Codes({"S01", "S95", "S20", "S70", "03"}))
      << "the pad got the abort";
  // Cancelled before anything was sent, so no reversal is needed.
  EXPECT_EQ(server->RequestsReceived(), 0);
  EXPECT_EQ(testing::ProcessingDialogOf(GetCurrentThreadId()), nullptr) << "the dialog is gone";
}

// Without the dialog, the host's CancelRequest aborts the swipe; during the PIN entry it is only
// cleared, and the customer's keys on the pad decide.
TEST_F(Canadian, CancelRequestAbortsTheSwipeButNotThePinEntry) {
  const struct {
    const char* during;
    const char* code;
    size_t receiptLines;
    std::vector<std::string> padCodes;
  } cases[] = {
      {"S20", "003055", 0, Codes({"S01", "S95", "S20", "03"})},
      {"S70", "000000", 10, Codes({"S01", "S95", "S20", "S70", "S71"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.during);
    auto server = Serve();
    auto pad = StartPad([&](SimulatedPinPad& p, SimPadState&) {
      SimCommandScript slow;
      // 20 seconds for the swipe, so that the cancel is what ends it. 400 ms for the PIN entry,
      // long enough for two ticks of 50 ms during the command and short enough for the pad to
      // answer and the sale to go through.
      slow.replyDelayMs = std::string(c.during) == "S20" ? 20000 : 400;
      p.SetScript(c.during, slow);
    });
    Host host;
    bool cancelled = false;
    int ticksDuring = 0;
    std::string response;
    {
      HostTimer timer(50, [&] {
        const PadSaw saw = WhatThePadSaw(*pad);
        if (cancelled || saw.codes.empty() || saw.codes.back() != c.during) return;
        // A tick later the pad's acknowledgement has long been read: a cancel raised before it
        // would be dropped with the command not yet taken.
        if (++ticksDuring < 2) return;
        // Set before the request, so that it is raised once however many ticks follow.
        cancelled = true;
        host.CancelRequest();
      });
      response = host.ProcessCanadianTransaction(
          Request(pair_.hostPort(), server->Port(), RequestFields{}), 1);
    }
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(Field(response, "VornReturnCode"), c.code) << response;
    if (std::string(c.code) == "003055") {
      EXPECT_EQ(Field(response, "TextResponse"), "CANCEL Key Pressed or Cancelled by POS.");
    }
    EXPECT_EQ(ReceiptLines(response).size(), c.receiptLines);
    // Must hold in both cases: a flag left set would cancel the next call.
    EXPECT_FALSE(host.ctrl->CancelRequested);
    pad->Stop();
    EXPECT_EQ(WhatThePadSaw(*pad).codes, c.padCodes);
  }
}

// A reversal, once due, goes out whatever cancel is pending when the pad rejects the approval:
// the host's CancelRequest and the dialog's CANCEL while the pad checks the reply (which listens
// to neither), or the host letting a threaded call go. None of them may stop it at its connect.
TEST_F(Canadian, APendingCancelDoesNotStopTheReversal) {
  enum class Cancel { kCancelRequest, kDialogCancel, kHostLetsGo };
  const struct {
    const char* name;
    Cancel how;
    short mode;
  } cases[] = {
      {"CancelRequest", Cancel::kCancelRequest, 1},
      {"DialogCancel", Cancel::kDialogCancel, 0},
      {"HostLetsGo", Cancel::kHostLetsGo, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PayServerScript script;
    script.canadian.badMac = true;
    auto server = Serve(script);
    auto pad = StartPad([](SimulatedPinPad& p, SimPadState&) {
      SimCommandScript checking;  // long enough for the host to act while the pad checks
      checking.replyDelayMs = 500;
      p.SetScript("S71", checking);
    });
    DWORD deletedOn = 0;
    auto host = std::make_unique<Host>(new testing::WatchedCtrl(&deletedOn));
    bool acted = false;
    std::string response;
    {
      HostTimer timer(50, [&] {
        const PadSaw saw = WhatThePadSaw(*pad);
        if (acted || saw.codes.empty() || saw.codes.back() != "S71") return;
        if (c.how == Cancel::kDialogCancel) {
          HWND dialog = testing::ProcessingDialogOf(GetCurrentThreadId());
          if (dialog == nullptr) return;
          PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        } else if (c.how == Cancel::kCancelRequest) {
          host->CancelRequest();
        } else {
          host->Release();
        }
        acted = true;
      });
      response = host->ProcessCanadianTransaction(
          Request(pair_.hostPort(), server->Port(), RequestFields{}), c.mode);
      if (c.how == Cancel::kHostLetsGo) {
        EXPECT_TRUE(PumpUntil([&] { return deletedOn != 0; })) << "the worker ended";
      }
    }
    EXPECT_TRUE(acted);
    if (c.how != Cancel::kHostLetsGo) {
      EXPECT_EQ(Field(response, "VornReturnCode"), "003055") << response;
      EXPECT_EQ(Field(response, "TextResponse"), "MAC Did Not Verify.");
      EXPECT_FALSE(host->ctrl->Busy);
      EXPECT_FALSE(host->ctrl->CancelRequested);
    } else {
      EXPECT_TRUE(host->sink->events.empty()) << "a host that let go hears nothing";
    }
    host.reset();
    server->Stop();
    const std::vector<ConnectionRecord> records = server->Records();
    ASSERT_EQ(records.size(), 2u) << "the sale and its reversal";
    EXPECT_TRUE(records[1].requestReceived) << "the reversal reached the server";
    EXPECT_EQ(records[1].canadian.tranCode, "ReverseSale");
    EXPECT_EQ(records[1].canadian.reversalQueNo, "000001");
  }
}

// The host quits while the customer types the PIN, behind the dialog and without it: the pad's
// wait takes the quit once and goes on to the pad's reply, the sale ends as it would have, and
// the host's loop finds that one quit, with its exit code, after the call.
TEST_F(Canadian, HostQuitDuringPinEntryIsHeldAndPostedOnceTheCallIsOver) {
  int exitCode = 30;
  for (short mode : {0, 1}) {
    SCOPED_TRACE(mode);
    auto server = Serve();
    auto pad = StartPad([](SimulatedPinPad& p, SimPadState&) {
      SimCommandScript typing;
      typing.replyDelayMs = 1000;
      p.SetScript("S70", typing);
    });
    Host host;
    ++exitCode;
    bool quit = false;
    std::string response;
    int taken = 0;
    {
      testing::QuitWatch watch;
      ASSERT_TRUE(watch.hooked());
      HostTimer timer(50, [&] {
        const PadSaw saw = WhatThePadSaw(*pad);
        if (quit || saw.codes.empty() || saw.codes.back() != "S70") return;
        quit = true;
        PostQuitMessage(exitCode);
      });
      response = host.ProcessCanadianTransaction(
          Request(pair_.hostPort(), server->Port(), RequestFields{}), mode);
      taken = watch.taken();
    }
    ASSERT_TRUE(quit) << "the host never quit during the PIN entry";
    EXPECT_EQ(Field(response, "VornReturnCode"), "000000") << response;
    EXPECT_EQ(Field(response, "CmdStatus"), "Approved");
    EXPECT_EQ(ReceiptLines(response).size(), 10u);
    EXPECT_EQ(taken, 1) << "times the quit was taken from the queue during the call";
    EXPECT_EQ(testing::TakeQueuedQuits(), std::vector<WPARAM>{static_cast<WPARAM>(exitCode)})
        << "the quits left for the host's loop";
    pad->Stop();
    EXPECT_EQ(WhatThePadSaw(*pad).codes, Codes({"S01", "S95", "S20", "S70", "S71"}));
    EXPECT_EQ(server->RequestsReceived(), 1);
  }
}

// A host that lets a threaded sale go once its request is out hears nothing more of it, the
// approval included: the POS cannot have recorded the sale, so the customer must not stay
// charged for it.
TEST_F(Canadian, AnApprovalTheHostWillNotHearIsReversed) {
  PayServerScript script;
  script.replyDelay = 300;  // the host lets go while the server holds its approval
  auto server = Serve(script);
  auto pad = StartPad();
  DWORD deletedOn = 0;
  auto host = std::make_unique<Host>(new testing::WatchedCtrl(&deletedOn));
  bool released = false;
  {
    HostTimer timer(20, [&] {
      if (released || server->RequestsReceived() < 1) return;
      released = true;
      host->Release();
    });
    const std::string started = host->ProcessCanadianTransaction(
        Request(pair_.hostPort(), server->Port(), RequestFields{}), 2);
    EXPECT_EQ(Field(started, "VornReturnCode"), "003014");
    EXPECT_TRUE(PumpUntil([&] { return deletedOn != 0; })) << "the worker ended";
  }
  EXPECT_TRUE(released) << "the host let go after the request went out";
  EXPECT_TRUE(host->sink->events.empty()) << "a host that let go hears nothing";
  host.reset();
  server->Stop();
  const std::vector<ConnectionRecord> records = server->Records();
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].canadian.outcome, "approved");
  ASSERT_EQ(records.size(), 2u) << "the approval nobody heard, and its reversal";
  EXPECT_EQ(records[1].canadian.tranCode, "ReverseSale");
  EXPECT_EQ(records[1].canadian.reversalQueNo, "000001");
}

// ---- working keys across restarts ----

// Two keys files, the server's and the pad's, in a folder of their own under the temporary
// folder, gone with the test.
struct KeysFiles {
  KeysFiles() {
    char temp[MAX_PATH];
    GetTempPathA(sizeof temp, temp);
    folder = std::string(temp) + "quillet-restart-" + std::to_string(GetCurrentProcessId());
    server = folder + "\\server keys";
    pad = folder + "\\pad keys";
  }
  ~KeysFiles() {
    DeleteFileA(server.c_str());
    DeleteFileA(pad.c_str());
    RemoveDirectoryA(folder.c_str());
  }
  std::string folder, server, pad;
};

class CanadianRestart : public Canadian {
 protected:
  std::unique_ptr<PayServer> ServeWithKeys(bool reset) {
    PayServerScript script;
    script.canadian.keysFile = files_.server;
    script.canadian.resetKeys = reset;
    return Serve(script);
  }
  std::unique_ptr<SimulatedPinPad> PadWithKeys(bool reset) {
    return StartPad([&](SimulatedPinPad& pad, SimPadState&) { pad.SetKeysFile(files_.pad, reset); });
  }
  std::string Sale(const PayServer& server) {
    Host host;
    return host.ProcessCanadianTransaction(
        Request(pair_.hostPort(), server.Port(), RequestFields{}), 1);
  }

  KeysFiles files_;
};

// Every approved sale moves both to new working keys; each keeps them in its file, so either
// may stop and start again and the next sale still verifies, until both go back to the defaults.
TEST_F(CanadianRestart, BothSimulatorsKeepTheirWorkingKeysAcrossRestarts) {
  auto pad = PadWithKeys(false);
  auto server = ServeWithKeys(false);
  std::string response = Sale(*server);
  EXPECT_EQ(Field(response, "CmdStatus"), "Approved") << response;
  EXPECT_NE(pad->State().macKey, kPadMacKey) << "the sale moved the pad to new keys";

  server->Stop();
  server = ServeWithKeys(false);
  response = Sale(*server);
  EXPECT_EQ(Field(response, "CmdStatus"), "Approved") << "after the server's restart: " << response;

  pad->Stop();
  pad = PadWithKeys(false);
  response = Sale(*server);
  EXPECT_EQ(Field(response, "CmdStatus"), "Approved") << "after the pad's restart: " << response;

  pad->Stop();
  server->Stop();
  pad = PadWithKeys(true);
  server = ServeWithKeys(true);
  EXPECT_EQ(pad->State().macKey, kPadMacKey) << "the reset pad starts from its defaults";
  response = Sale(*server);
  EXPECT_EQ(Field(response, "CmdStatus"), "Approved") << "after both were reset: " << response;
  ExpectNoSecrets(response, "the sale after the reset");
}

// What the files are for: a server started again at the defaults while the pad kept running
// MACs its reply under a key the pad no longer holds.
TEST_F(CanadianRestart, AServerStartedAgainWithoutItsKeysDisagreesWithThePad) {
  auto pad = StartPad();
  auto server = Serve();
  std::string response = Sale(*server);
  ASSERT_EQ(Field(response, "CmdStatus"), "Approved") << response;
  server->Stop();
  server = Serve();
  response = Sale(*server);
  EXPECT_EQ(Field(response, "TextResponse"), "MAC Did Not Verify.") << response;
}

// A keys file that is there but cannot be read stops the simulator from starting, with the way
// back in its error text; it never starts at keys its peer does not hold.
TEST_F(CanadianRestart, AnUnreadableKeysFileStopsTheStartAndNamesTheReset) {
  CreateDirectoryA(files_.folder.c_str(), nullptr);
  for (const std::string* file : {&files_.server, &files_.pad}) {
    HANDLE handle = CreateFileA(file->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(handle, "spoiled", 7, &written, nullptr);
    CloseHandle(handle);
  }
  PayServerScript script;
  script.canadian.keysFile = files_.server;
  PayServer server;
  EXPECT_FALSE(server.Start(kPassphrase, script));
  EXPECT_TRUE(Contains(server.GetErrorText(), "--reset-keys")) << server.GetErrorText();
  SimulatedPinPad pad;
  pad.SetKeysFile(files_.pad, false);
  EXPECT_FALSE(pad.Start(pair_.padPort()));
  EXPECT_TRUE(Contains(pad.GetErrorText(), "--reset-keys")) << pad.GetErrorText();

  script.canadian.resetKeys = true;
  EXPECT_TRUE(server.Start(kPassphrase, script)) << server.GetErrorText();
  server.Stop();
}

// ---- threaded, busy, and what stays behind ----

// Which threads opened the pad's port.
std::mutex gOpenersMutex;
// Global, along with its mutex, because the control takes the opener as a plain function pointer,
// which can't carry captured state.
std::set<DWORD> gOpeners;

// Has the signature of CreateFileA and passes all arguments on, so the port opens as usual. The
// lock covers the insert alone and is released before the open.
HANDLE WINAPI RecordingOpen(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                            DWORD disposition, DWORD flags, HANDLE templateFile) {
  {
    std::lock_guard<std::mutex> lock(gOpenersMutex);
    gOpeners.insert(GetCurrentThreadId());
  }
  return CreateFileA(name, access, share, security, disposition, flags, templateFile);
}

TEST_F(Canadian, ThreadedCallDrivesThePadOnTheWorkerAndFiresOneEvent) {
  auto server = Serve();
  auto pad = StartPad([](SimulatedPinPad& p, SimPadState&) {
    SimCommandScript typing;
    // Keeps the worker occupied for 200 ms, so that the early second call below finds the first
    // still in progress.
    typing.replyDelayMs = 200;
    p.SetScript("S70", typing);
  });
  Host host;
  host.ctrl->seams.canadian.padOpen = &RecordingOpen;
  // Clears what an earlier run in the same process may have left. No lock is taken, since the
  // worker of this call has not started.
  gOpeners.clear();
  bool busyDuringEvent = false;
  // Records Busy at the moment the event arrives; read afterwards it would show the cleared value
  // and prove nothing about the order.
  host.sink->onEvent = [&](const std::string&) { busyDuringEvent = host.ctrl->Busy; };
  // Mode 2 returns at once. 003014 with Success says that the call was started, and the result of
  // the sale comes with the event.
  const std::string started = host.ProcessCanadianTransaction(
      Request(pair_.hostPort(), server->Port(), RequestFields{}), 2);
  EXPECT_EQ(Field(started, "VornReturnCode"), "003014");
  EXPECT_EQ(Field(started, "CmdStatus"), "Success");
  EXPECT_TRUE(host.ctrl->Busy) << "busy until the event";
  // An empty TStream is enough: the refusal for being busy comes before the request is looked at.
  EXPECT_EQ(Field(host.ProcessCanadianTransaction("<TStream/>", 1, "early"), "VornReturnCode"),
            "003002");

  ASSERT_TRUE(PumpUntil([&] { return !host.ctrl->Busy; }));
  // The condition is never true, so this pumps messages for another 100 ms and gives a wrongly
  // fired second event the time to arrive before the count.
  PumpUntil([] { return false; }, 100);
  ASSERT_EQ(host.sink->events.size(), 1u) << "exactly one EventResponse";
  const std::string& event = host.sink->events[0];
  EXPECT_TRUE(busyDuringEvent) << "Busy held until the event was fired";
  EXPECT_EQ(Field(event, "VornReturnCode"), "000000");
  EXPECT_EQ(Field(event, "SequenceNo"), "0010011240");
  EXPECT_EQ(Field(event, "UserTraceData"), kTrace);
  EXPECT_EQ(ReceiptLines(event).size(), 10u);
  ExpectNoSecrets(event, "the event");
  std::lock_guard<std::mutex> lock(gOpenersMutex);
  // Checked first, as the next expectation would also pass if the recording opener had not been
  // used at all.
  EXPECT_FALSE(gOpeners.empty());
  EXPECT_EQ(gOpeners.count(GetCurrentThreadId()), 0u) << "the pad was driven on the worker";
}

TEST_F(Canadian, SecondCallDuringACanadianCallIsRefused) {
  auto server = Serve();
  auto pad = StartPad([](SimulatedPinPad& p, SimPadState&) {
    SimCommandScript typing;
    typing.replyDelayMs = 300;
    p.SetScript("S70", typing);
  });
  Host host;
  std::string nested;
  std::string first;
  {
    HostTimer timer(50, [&] {
      const PadSaw saw = WhatThePadSaw(*pad);
      // nested doubles as the flag for a call already made, since its response is not empty.
      if (!nested.empty() || saw.codes.empty() || saw.codes.back() != "S70") return;
      // Made from the timer on the thread that is still inside the first call. The request is
      // complete and valid, so a refusal can come from the busy rule alone.
      nested = host.ProcessCanadianTransaction(
          Request(pair_.hostPort(), server->Port(), RequestFields{}), 1, "second");
    });
    first = host.ProcessCanadianTransaction(
        Request(pair_.hostPort(), server->Port(), RequestFields{}), 1, "first");
  }
  EXPECT_EQ(Field(nested, "VornReturnCode"), "003002");
  EXPECT_EQ(Field(nested, "TextResponse"), "In Process!");
  EXPECT_EQ(Field(nested, "UserTraceData"), "second");
  EXPECT_EQ(Field(first, "VornReturnCode"), "000000") << "the running call is undisturbed";
  EXPECT_EQ(Field(first, "CmdStatus"), "Approved");
  EXPECT_EQ(server->RequestsReceived(), 1);
}

TEST_F(Canadian, NothingOfTheRequestStaysInTheControl) {
  auto server = Serve();
  auto pad = StartPad();
  Host host;
  const std::string response = host.ProcessCanadianTransaction(
      Request(pair_.hostPort(), server->Port(), RequestFields{}), 1);
  // Fatal, because the checks below mean something only after a sale that ran to its end and
  // filled these members.
  ASSERT_EQ(Field(response, "VornReturnCode"), "000000");
  EXPECT_EQ(host.ctrl->RequestInspector.xmlCommand, "") << "it held the track and PIN block";
  EXPECT_EQ(host.ctrl->RequestInspector.flatRequest, "");
  EXPECT_EQ(host.ctrl->RequestInspector.clientServerPassword, "");
  // The one thing meant to outlast the call: 124 is the count inside 0010011240, the number just
  // used.
  EXPECT_EQ(host.ctrl->CanadianSequence.Value(), 124) << "the number kept for the next call";
}

// A threaded call's response waits in the control for its event; once the event is fired,
// nothing of it may stay there. The answer for a card that is no debit card carries the whole
// track, for the POS to take the card another way.
TEST_F(Canadian, AThreadedResponseDoesNotStayInTheControl) {
  auto server = Serve();
  auto pad = StartPad([](SimulatedPinPad&, SimPadState& s) {
    s.cardTrack = ";0123456789012345=25121011234567890?";
  });
  Host host;
  const std::string started = host.ProcessCanadianTransaction(
      Request(pair_.hostPort(), server->Port(), RequestFields{}), 2);
  ASSERT_EQ(Field(started, "VornReturnCode"), "003014");
  ASSERT_TRUE(PumpUntil([&] { return !host.ctrl->Busy; }));
  ASSERT_EQ(host.sink->events.size(), 1u);
  EXPECT_EQ(Field(host.sink->events[0], "VornReturnCode"), "003067");
  EXPECT_EQ(Field(host.sink->events[0], "Track2"), "0123456789012345=25121011234567890");
  EXPECT_FALSE(Contains(host.ctrl->PendingResponse, "0123456789012345"))
      << "the card's track stayed in the control:\n" << host.ctrl->PendingResponse;
  EXPECT_EQ(host.ctrl->RequestInspector.xmlCommand, "");
  EXPECT_EQ(host.ctrl->RequestInspector.clientServerPassword, "");
}

// What a synchronous sale handled on the control's thread goes back to the heap wiped: the
// card's track, the PIN block, the working keys the reply brought and the password. The
// simulated server and pad keep copies for the tests' eyes on threads of their own, so only
// this thread is watched.
TEST_F(Canadian, NothingOfTheCallIsLeftInFreedMemory) {
  // The first MAC key the simulated server hands out, made from the pad's own keys.
  const std::string newMacKey =
      PadMac(kPadMacKey, "MAC A 1") + PadMac(CanadianScript().pinKey, "MAC B 1");
  // Longer than the text a string keeps inside itself, so it has a buffer of its own.
  const std::string password = "the lane's long server password";
  const struct {
    const char* name;
    std::string marker;
  } cases[] = {
      {"card number", "0123456789012345"},
      {"PIN block", kPinBlock},
      {"new MAC key", newMacKey},
      {"password", password},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto server = Serve();
    auto pad = StartPad();
    Host host;
    const std::string request = Request(pair_.hostPort(), server->Port(), RequestFields{});
    std::string response;
    int hits = 0;
    {
      testing::FreedMemoryWatch watch(c.marker, true);
      response = host.ProcessCanadianTransaction(request, 1, kTrace, password);
      hits = watch.Hits();
    }
    EXPECT_EQ(Field(response, "VornReturnCode"), "000000") << response;
    EXPECT_EQ(hits, 0) << "freed blocks still held the " << c.name;
  }
}

}  // namespace
}  // namespace quillet
