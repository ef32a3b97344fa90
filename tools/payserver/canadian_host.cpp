// CanadianHost: reading a Canadian request's pairs, checking its MAC, building the MACed replies.
#include "tools/payserver/canadian_host.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "core/amount_text.h"
#include "core/server_message.h"
#include "exchange/cmd_response_record.h"
#include "tools/pinpad/pad_mac.h"
#include "tools/pinpad/working_keys_file.h"

namespace quillet {
namespace {

// The parts that every MAC block of the pad starts with.
constexpr char kBlockVersion[] = "9.00";
// The number of spaces that follow the merchant number in the request block and in both reply
// blocks. The MAC covers them, so a different count makes it fail.
constexpr size_t kMerchantPadding = 14;

using Pairs = std::vector<std::pair<std::string, std::string>>;

// name=value FS name=value FS ...; a value may itself hold "=".
Pairs ReadPairs(const std::string& flatRequest) {
  // Text without "=" is skipped, and the last pair needs no separator after it. For A=1 FS junk FS
  // B=x=y the result is A with "1" and B with "x=y". Names are not checked for duplicates, so the
  // order of the pairs matters to Value.
  Pairs pairs;
  size_t start = 0;
  while (start < flatRequest.size()) {
    size_t end = flatRequest.find(kFs, start);
    if (end == std::string::npos) end = flatRequest.size();
    const std::string pair = flatRequest.substr(start, end - start);
    const size_t equals = pair.find('=');
    if (equals != std::string::npos) pairs.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
    // Steps over the separator. After the last pair this is one past the size, which ends the
    // loop.
    start = end + 1;
  }
  return pairs;
}

// The first value of that name, as the control's documents read names.
std::string Value(const Pairs& pairs, const char* name) {
  // A missing name gives the same empty string as a name sent with no value, so callers cannot
  // tell the two apart.
  for (const auto& [key, value] : pairs) {
    if (key == name) return value;
  }
  return std::string();
}

std::string MerchantOf(const Pairs& pairs) {
  const std::string merchant = Value(pairs, "MerchantID");
  // Keeps the part before the first "=", so "123=456" gives "123". Without one, find returns npos
  // and substr keeps the whole value.
  return merchant.substr(0, merchant.find('='));
}

// Three two-digit numbers: YYMMDD or HHMMSS.
std::string SixDigits(int first, int second, int third) {
  char text[16];
  // The remainder keeps each part to two digits, so the year 2031 gives "31" and the MAC blocks
  // get a field of fixed width.
  std::snprintf(text, sizeof text, "%02d%02d%02d", first % 100, second % 100, third % 100);
  return text;
}

// The script's date and time, or the local ones of now.
std::pair<std::string, std::string> DateAndTime(const CanadianScript& script) {
  // The clock is read once, so a date and time both taken from it belong to the same moment. Each
  // is replaced on its own: a script may fix the date and leave the time to the clock.
  SYSTEMTIME now;
  GetLocalTime(&now);
  return {script.tranDate.empty() ? SixDigits(now.wYear, now.wMonth, now.wDay) : script.tranDate,
          script.tranTime.empty() ? SixDigits(now.wHour, now.wMinute, now.wSecond)
                                  : script.tranTime};
}

// Builds an RStream document with its fields in CmdResponse, in the order added.
class ReplyDocument {
 public:
  ReplyDocument& Add(const char* name, const std::string& value) {
    AppendResponseElement(body_, name, value);
    return *this;
  }
  std::string Text() const { return ResponseDocument(body_); }

 private:
  std::string body_;
};

// The fields of each outcome.
struct OutcomeFields {
  const char* status;
  const char* text;
  // Also part of the reply's MAC block, so the element BankRespCode and the block have to use the
  // same value.
  const char* bankCode;
  const char* isoCode;
  const char* record;
};

OutcomeFields FieldsOf(CanadianScript::Outcome outcome) {
  switch (outcome) {
    case CanadianScript::Outcome::kApprove:
      return {"Approved", "Approved by the simulated server", "001", "00", "approved"};
    case CanadianScript::Outcome::kDecline:
      return {"Declined", "Declined by the simulated server", "050", "05", "declined"};
    case CanadianScript::Outcome::kDecline899:
      return {"Declined", "Sequence number out of step", "899", "05", "declined 899"};
    case CanadianScript::Outcome::kError:
      // Leaves the switch for the return below, which also serves any value outside the
      // enumeration.
      break;
  }
  return {"Error", "The simulated server could not process the request", "", "", "error"};
}

// A MAC the pad will not accept: the right one with its first character changed.
std::string Spoiled(std::string mac) {
  // The replacement always differs from the old character: '0' becomes '1' and anything else
  // becomes '0'. The length stays the same, so only the comparison of the MAC can fail.
  if (!mac.empty()) mac[0] = mac[0] == '0' ? '1' : '0';
  return mac;
}

}  // namespace

std::string DescribeCanadian(const CanadianRecord& record) {
  if (!record.canadian) return std::string();
  std::string text = "Canadian " + record.tranCode + ": " + record.outcome;
  if (record.tranCode == "Sale" || record.tranCode == "Return") {
    text += record.requestMacValid ? ", request MAC verified" : ", request MAC NOT verified";
  }
  if (!record.reversalQueNo.empty()) text += ", queue number " + record.reversalQueNo;
  if (record.keysNotKept) text += ", new working keys NOT kept in the keys file";
  return text;
}

// The keys are copied from script_, not from the parameter, which has been moved from by then.
// This relies on script_ being declared before the keys in the class, since members are
// initialised in that order.
CanadianHost::CanadianHost(CanadianScript script)
    : script_(std::move(script)),
      macKey_(script_.macKey),
      pinKey_(script_.pinKey),
      fieldKey_(script_.fieldKey) {}

bool CanadianHost::LoadKeys(std::string& errorText) {
  if (script_.keysFile.empty()) return true;
  WorkingKeys keys{macKey_, pinKey_, fieldKey_};
  const KeysFileRead read =
      script_.resetKeys ? KeysFileRead::kMissing : ReadWorkingKeysFile(script_.keysFile, keys);
  bool ok = true;
  if (read == KeysFileRead::kUnreadable) {
    errorText = "The working keys file " + script_.keysFile +
                " cannot be read: --reset-keys starts again from the pad's defaults (start the "
                "simulated pad with --reset-keys too).";
    ok = false;
  } else if (read == KeysFileRead::kRead) {
    macKey_ = keys.macKey;
    pinKey_ = keys.pinKey;
    fieldKey_ = keys.fieldKey;
  } else if (script_.resetKeys && !WriteWorkingKeysFile(script_.keysFile, keys)) {
    // A reset takes the place of any older keys at once.
    errorText = "The working keys file " + script_.keysFile + " cannot be written.";
    ok = false;
  }
  WipeWorkingKeys(keys);
  return ok;
}

bool CanadianHost::IsCanadian(const std::string& flatRequest) {
  const Pairs pairs = ReadPairs(flatRequest);
  return Value(pairs, "TranType") == "CanadianDebit" || Value(pairs, "TranCode") == "KeyChange";
}

std::string CanadianHost::Reply(const std::string& flatRequest, CanadianRecord& record) {
  const Pairs pairs = ReadPairs(flatRequest);
  // These fields are filled before the dispatch because the reply methods read tranCode and
  // sequenceNo from the record.
  record.canadian = true;
  record.tranCode = Value(pairs, "TranCode");
  record.sequenceNo = Value(pairs, "SequenceNo");
  std::string reply;
  if (record.tranCode == "KeyChange") {
    reply = KeyChangeReply(flatRequest, record);
  } else if (record.tranCode == "ReverseSale" || record.tranCode == "ReverseReturn") {
    reply = ReversalReply(flatRequest, record);
  } else {
    // Every other code lands here, not just Sale and Return.
    reply = PaymentReply(flatRequest, record);
  }
  // The edit comes after the reply's MAC has been made and any new keys adopted, so it changes
  // what is sent but not the server's state.
  return script_.editReply ? script_.editReply(reply) : reply;
}

std::string CanadianHost::Mac(const std::string& block) const { return PadMac(macKey_, block); }

// Each key is two MACs joined, one under the current MAC key and one under the current PIN key,
// over labels such as "MAC A 1" and "MAC B 1". The same starting keys and the same sequence of
// calls therefore give the same keys again. The current keys are only read here; AdoptKeys
// replaces them. The generation moves on even if the new keys are never adopted.
void CanadianHost::MakeNextKeys(std::string& macKey, std::string& pinKey, std::string& fieldKey) {
  const std::string generation = std::to_string(++keyGeneration_);
  auto key = [&](const char* which) {
    return PadMac(macKey_, std::string(which) + " A " + generation) +
           PadMac(pinKey_, std::string(which) + " B " + generation);
  };
  macKey = key("MAC");
  pinKey = key("PIN");
  fieldKey = key("FIELD");
}

std::string CanadianHost::PaymentReply(const std::string& flatRequest, CanadianRecord& record) {
  const Pairs pairs = ReadPairs(flatRequest);
  const std::string merchant = MerchantOf(pairs);
  const std::string tranField = record.tranCode == "Sale" ? "00" : "04";
  const std::string purchase = Value(pairs, "Purchase");
  const std::string gratuity = Value(pairs, "Gratuity");
  const std::int64_t total =
      std::int64_t{ToCents(purchase).value_or(0)} + ToCents(gratuity).value_or(0);

  // The pad's MAC of the request: it was made over the track with its sentinels, which the
  // control takes off before it sends the track.
  const std::string requestBlock = kBlockVersion + merchant + std::string(kMerchantPadding, ' ') +
                                   std::string(12, '0') + "MO" + tranField + "000000" +
                                   std::to_string(total) +
                                   (Value(pairs, "Selection") == "Savings" ? "2" : "1") +
                                   record.sequenceNo + ";" + Value(pairs, "Track2") + "?";
  record.requestMacValid = PadMacMatches(macKey_, requestBlock, Value(pairs, "MACValue"));

  const OutcomeFields fields = FieldsOf(script_.outcome);
  record.outcome = fields.record;
  ReplyDocument reply;
  reply.Add("ResponseOrigin", "Server")
      .Add("VornReturnCode", script_.outcome == CanadianScript::Outcome::kError ? "000096"
                                                                                : "000000")
      .Add("CmdStatus", fields.status)
      .Add("TextResponse", fields.text);
  if (script_.outcome == CanadianScript::Outcome::kError) {
    return reply.Add("SequenceNo", record.sequenceNo).Text();
  }

  const bool approved = script_.outcome == CanadianScript::Outcome::kApprove;
  const auto [date, time] = DateAndTime(script_);
  const std::string authCode = approved ? "123456" : "";
  char queue[16];
  std::snprintf(queue, sizeof queue, "%06d", ++reversalQueue_);
  std::string macKey, pinKey, fieldKey;
  MakeNextKeys(macKey, pinKey, fieldKey);

  std::string authField = authCode;
  authField.resize(8, ' ');
  const std::string replyBlock = kBlockVersion + merchant + std::string(kMerchantPadding, ' ') +
                                 date + time + "MO" + tranField + "000" + fields.bankCode +
                                 authField + macKey + fieldKey + pinKey + record.sequenceNo;
  const std::string mac = script_.badMac ? Spoiled(Mac(replyBlock)) : Mac(replyBlock);
  if (script_.badMac) record.outcome += ", MAC spoiled";

  reply.Add("TranDate", date).Add("TranTime", time);
  reply.Add("BankRespCode", fields.bankCode).Add("ISORespCode", fields.isoCode);
  if (approved) {
    reply.Add("AuthCode", authCode).Add("RefNo", std::string("R") + queue).Add("CaptureStatus", "Y");
  }
  reply.Add("SequenceNo", record.sequenceNo).Add("ReversalQueNo", queue);
  reply.Add("Purchase", ToAmountText(ToCents(purchase).value_or(0)));
  if (!gratuity.empty()) reply.Add("Gratuity", gratuity);
  reply.Add("Authorize", approved ? ToAmountText(static_cast<std::int32_t>(total)) : "0.00");
  reply.Add("MACKey", macKey).Add("PINKey", pinKey).Add("FIELDKey", fieldKey).Add("MACValue", mac);
  AdoptKeys(macKey, pinKey, fieldKey, record);
  return reply.Text();
}

// The pad loads the new keys once it has verified the reply; from then on both use them. A reply
// whose MAC was spoiled is never verified, so the keys stay as they were. The keys file follows
// at once, so a server started again goes on with the pad's keys.
void CanadianHost::AdoptKeys(const std::string& macKey, const std::string& pinKey,
                             const std::string& fieldKey, CanadianRecord& record) {
  if (script_.badMac) return;
  macKey_ = macKey;
  pinKey_ = pinKey;
  fieldKey_ = fieldKey;
  if (script_.keysFile.empty()) return;
  WorkingKeys keys{macKey_, pinKey_, fieldKey_};
  record.keysNotKept = !WriteWorkingKeysFile(script_.keysFile, keys);
  WipeWorkingKeys(keys);
}

std::string CanadianHost::KeyChangeReply(const std::string& flatRequest, CanadianRecord& record) {
  const Pairs pairs = ReadPairs(flatRequest);
  ReplyDocument reply;
  reply.Add("ResponseOrigin", "Server").Add("VornReturnCode", "000000");
  const char* status = script_.outcome == CanadianScript::Outcome::kApprove   ? "Success"
                       : script_.outcome == CanadianScript::Outcome::kError ? "Error"
                                                                            : "Declined";
  reply.Add("CmdStatus", status);
  record.outcome = status;
  if (script_.outcome != CanadianScript::Outcome::kApprove) {
    return reply.Add("TextResponse", "Working keys not changed by the simulated server").Text();
  }
  const auto [date, time] = DateAndTime(script_);
  std::string macKey, pinKey, fieldKey;
  MakeNextKeys(macKey, pinKey, fieldKey);
  const std::string block = kBlockVersion + MerchantOf(pairs) +
                            std::string(kMerchantPadding, ' ') + date + time + "LO96000" + "007" +
                            macKey + fieldKey + pinKey;
  const std::string mac = script_.badMac ? Spoiled(Mac(block)) : Mac(block);
  if (script_.badMac) record.outcome += ", MAC spoiled";
  reply.Add("TextResponse", "Working keys changed by the simulated server")
      .Add("TranDate", date)
      .Add("TranTime", time)
      .Add("MACKey", macKey)
      .Add("PINKey", pinKey)
      .Add("FIELDKey", fieldKey)
      .Add("MACValue", mac);
  AdoptKeys(macKey, pinKey, fieldKey, record);
  return reply.Text();
}

// Accepts any reversal, whatever outcome the script asks for, and does not compare the queue
// number with those handed out. The reply has no keys and no MAC, so the working keys stay as they
// are.
std::string CanadianHost::ReversalReply(const std::string& flatRequest, CanadianRecord& record) {
  record.reversalQueNo = Value(ReadPairs(flatRequest), "ReversalQueNo");
  record.outcome = "reversed";
  return ReplyDocument()
      .Add("ResponseOrigin", "Server")
      .Add("VornReturnCode", "000000")
      .Add("CmdStatus", "Approved")
      .Add("TextResponse", "Reversal accepted by the simulated server")
      .Add("SequenceNo", record.sequenceNo)
      .Text();
}

}  // namespace quillet
