// CanadianTransaction: the customer receipt written into a response as PrintData lines.
#include <windows.h>

#include "core/receipt_lines.h"
#include "debit/canadian_transaction.h"
#include "xml/xml_document.h"

namespace quillet {
namespace {

LocalDateTime LocalNow() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
}

}  // namespace

bool CanadianTransaction::AddReceipt(XmlDocument& response) {
  // A response carries one receipt: one written before (by an earlier step) is replaced.
  response.RemoveNode("PrintData");
  if (!response.AddElement("RStream", "PrintData")) return SetErrorText(response.GetErrorText());
  return languageFlag == "1" ? AddFrenchReceipt(response) : AddEnglishReceipt(response);
}

bool CanadianTransaction::AddEnglishReceipt(XmlDocument& response) {
  return WriteReceipt(response, false);
}

bool CanadianTransaction::AddFrenchReceipt(XmlDocument& response) {
  return WriteReceipt(response, true);
}

// The lines written so far stay when one fails: the response goes out as far as it was written.
bool CanadianTransaction::WriteReceipt(XmlDocument& response, bool french) {
  const ReceiptLanguage language = french ? ReceiptLanguage::kFrench : ReceiptLanguage::kEnglish;
  int counter = 0;
  for (const std::string& line : ReceiptLines(*this, language, LocalNow())) {
    if (!response.AddNode("PrintData", NextLineName(counter), line)) {
      return SetErrorText(response.GetErrorText());
    }
  }
  return true;
}

}  // namespace quillet
