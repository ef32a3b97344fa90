// CanadianTransaction: the MAC blocks of requests and replies, and the server reply's fields.
#include <cstdint>
#include <string>

#include "core/amount_text.h"
#include "debit/canadian_transaction.h"
#include "debit/receipt_lines.h"
#include "framework/wiped_text.h"
#include "xml/xml_document.h"

namespace quillet {
namespace {

constexpr char kBlockVersion[] = "9.00";
constexpr size_t kMerchantPadding = 14;
constexpr size_t kAuthCodeWidth = 8;

// What every MAC block starts with: the version, the merchant and its padding.
std::string BlockHead(const std::string& merchantId) {
  return kBlockVersion + merchantId + std::string(kMerchantPadding, ' ');
}

std::string TranCodeField(const std::string& tranCode) { return tranCode == "Sale" ? "00" : "04"; }

// The text of a copy of the counter, which itself does not change.
std::string SequenceText(SequenceCounter counter) { return FormatSequenceNo(counter); }

// One reply field: the element's text when the reply has it. With remove, the element leaves
// the reply as it is read: the MAC and the keys go to the pad and never to the host.
void ReadField(XmlDocument& reply, const char* name, std::string& field, bool remove) {
  std::string value;
  if (reply.GetValue(name, value, remove)) {
    WipeText(field);
    field = value;
  }
  WipeText(value);
}

}  // namespace

std::string CanadianTransaction::BuildRequestMacBlock(const std::string& macAccount) const {
  // The purchase and the tip were each checked to fit 32 bits; their sum is added without a wrap.
  const std::int64_t total =
      std::int64_t{ToCents(purchase).value_or(0)} + ToCents(gratuity).value_or(0);
  // The block holds the card's track: it is wiped as it outgrows a buffer.
  std::string block = BlockHead(merchantId);
  AppendWiped(block, std::string(12, '0'));
  AppendWiped(block, "MO");
  AppendWiped(block, TranCodeField(tranCode));
  AppendWiped(block, "000000");
  AppendWiped(block, std::to_string(total));
  AppendWiped(block, macAccount == "Savings" ? "2" : "1");
  AppendWiped(block, SequenceText(SequenceCounter(requestSeq).Next()));
  AppendWiped(block, rawTrack);
  return block;
}

std::string CanadianTransaction::ResponseMacBlock() const {
  std::string authField = authCode.substr(0, kAuthCodeWidth);
  authField.resize(kAuthCodeWidth, ' ');
  // The block holds the working keys: it is wiped as it outgrows a buffer.
  std::string block = BlockHead(merchantId);
  AppendWiped(block, tranDate + tranTime);
  AppendWiped(block, "MO");
  AppendWiped(block, TranCodeField(tranCode));
  AppendWiped(block, "000");
  AppendWiped(block, bankRespCode);
  AppendWiped(block, authField);
  for (const std::string* key : {&macKey, &fieldKey, &pinKey}) AppendWiped(block, *key);
  AppendWiped(block, SequenceText(replySeq));
  return block;
}

std::string CanadianTransaction::KeyChangeMacBlock() const {
  std::string block = BlockHead(merchantId);
  AppendWiped(block, tranDate + tranTime + "LO96000" + "007");
  for (const std::string* key : {&macKey, &fieldKey, &pinKey}) AppendWiped(block, *key);
  return block;
}

bool CanadianTransaction::ExtractHostResponse(XmlDocument& reply) {
  cmdStatus = "Error";
  ReadField(reply, "CmdStatus", cmdStatus, false);
  ReadField(reply, "MACValue", replyMacValue, true);
  ReadField(reply, "MACKey", macKey, true);
  ReadField(reply, "PINKey", pinKey, true);
  ReadField(reply, "FIELDKey", fieldKey, true);
  ReadField(reply, "TranDate", tranDate, false);
  ReadField(reply, "TranTime", tranTime, false);
  ReadField(reply, "BankRespCode", bankRespCode, false);
  ReadField(reply, "ISORespCode", isoRespCode, false);
  ReadField(reply, "AuthCode", authCode, false);

  std::string sequenceNo;
  replySeq = reply.GetValue("SequenceNo", sequenceNo, false) ? ReadSequenceNo(sequenceNo)
                                                             : SequenceCounter(1);
  ReadField(reply, "ReversalQueNo", reversalQueNo, true);
  ReadField(reply, "TextResponse", textResponse, false);
  // The receipt's amounts are the server's: one it did not send is not shown.
  for (auto [name, field] : {std::pair{"Purchase", &purchase}, std::pair{"Gratuity", &gratuity},
                             std::pair{"Authorize", &authorize}}) {
    field->clear();
    ReadField(reply, name, *field, false);
  }
  return true;
}

CodesVerdict ReplyCodesVerdict(const std::string& bankRespCode, const std::string& isoRespCode) {
  constexpr size_t kBankCodeDigits = 3;
  constexpr int kFirstDecline = 50;
  // Blanks around the digits carry no meaning; the MAC was taken over the code as it came.
  const size_t first = bankRespCode.find_first_not_of(' ');
  const size_t last = bankRespCode.find_last_not_of(' ');
  const std::string code =
      first == std::string::npos ? std::string() : bankRespCode.substr(first, last - first + 1);
  if (code.empty() || code.size() > kBankCodeDigits ||
      code.find_first_not_of("0123456789") != std::string::npos) {
    return CodesVerdict::kUnclear;
  }
  const bool bankApproves = std::stoi(code) < kFirstDecline;
  // The receipt words the ISO code; a reply without one is judged by its bank code alone.
  if (!isoRespCode.empty() && (VerdictOf(isoRespCode) == Verdict::kApproved) != bankApproves) {
    return CodesVerdict::kUnclear;
  }
  return bankApproves ? CodesVerdict::kApproved : CodesVerdict::kDeclined;
}

}  // namespace quillet
