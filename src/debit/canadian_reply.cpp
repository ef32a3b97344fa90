// CanadianTransaction: the server reply's fields; the MAC blocks over them are CanadianFields'.
#include <string>
#include <utility>

#include "core/wiped_text.h"
#include "debit/canadian_transaction.h"
#include "xml/xml_document.h"

namespace quillet {
namespace {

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

}  // namespace quillet
