// CanadianTransaction: one Canadian debit call's request fields and the checks of its request.
#include "debit/canadian_transaction.h"

#include <cstdint>
#include <optional>
#include <utility>

#include "core/amount_text.h"
#include "core/sequence_counter.h"
#include "xml/xml_document.h"

namespace quillet {
namespace {

constexpr char kSequenceNoInvalid[] = "SequenceNo Format Invalid - '001001###0'";
constexpr char kCashBackRefused[] = "CashBack NOT Supported on Canadian Debit!";
constexpr char kGratuityRefused[] = "Gratuity NOT Supported on this Transaction Type.";
constexpr char kGratuityWithoutAmount[] = "Gratuity NOT Supported without an Amount Element.";
constexpr char kTipPrompt[] = "Prompt";

constexpr int kFewestReadAttempts = 1;
constexpr int kMostReadAttempts = 5;

bool HasElement(XmlDocument& document, const std::string& name) {
  std::string ignored;
  return document.GetValue(name, ignored, false);
}

}  // namespace

CanadianTransaction::CanadianTransaction() = default;
// The secrets are wiped by CanadianFields as it goes.
CanadianTransaction::~CanadianTransaction() = default;

bool CanadianTransaction::SetErrorText(std::string text) {
  errorText = std::move(text);
  return false;
}

bool CanadianTransaction::CheckRequest(XmlDocument& request) {
  if (!ReadIdentity(request)) return false;
  if (requestType == "Transaction" && !ReadPurchase(request)) return false;
  if (!CheckSequenceNo(request)) return false;
  ReadMagRetries(request);
  if (!CheckCashBack(request)) return false;
  return ReadGratuity(request);
}

// The fields every request has. The port is for the control, so it does not go to the server;
// TranType is never read but a request without one is still refused.
bool CanadianTransaction::ReadIdentity(XmlDocument& request) {
  std::string port;
  if (!request.GetValue("ComPort", port, true)) return SetErrorText(request.GetErrorText());
  // A number too big for a port is no port: the PIN pad refuses 0 as it refuses no digits.
  comPort = LeadingInteger(port).value_or(0);
  if (!request.GetValue("MerchantID", merchantIdField, false)) {
    return SetErrorText(request.GetErrorText());
  }
  merchantId = merchantIdField.substr(0, merchantIdField.find('='));
  if (!request.GetRequestType(requestType)) return SetErrorText(request.GetErrorText());
  if (!request.GetValue("TranCode", tranCode, false)) return SetErrorText(request.GetErrorText());
  if (!request.GetValue("TranType", tranType, false)) return SetErrorText(request.GetErrorText());
  return true;
}

// The request keeps Purchase as the host wrote it; the control works with the normalised text.
bool CanadianTransaction::ReadPurchase(XmlDocument& request) {
  std::string text;
  if (!request.GetValue("Purchase", text, false)) return SetErrorText(request.GetErrorText());
  std::optional<std::string> normalised = NormaliseAmount(text);
  if (!normalised) return SetErrorText(AmountOutOfRangeText("Purchase"));
  purchase = std::move(*normalised);
  return true;
}

bool CanadianTransaction::CheckSequenceNo(XmlDocument& request) {
  std::string text;
  if (!request.GetValue("SequenceNo", text, false)) return SetErrorText(request.GetErrorText());
  if (!IsSequenceNoText(text)) return SetErrorText(kSequenceNoInvalid);
  requestSeq = ReadSequenceNo(text);
  return true;
}

// Optional and for the control only: taken out of the request; anything unusable means one try.
void CanadianTransaction::ReadMagRetries(XmlDocument& request) {
  magRetries = kFewestReadAttempts;
  std::string text;
  if (!request.GetValue("MagRetriesOnBadRead", text, true)) return;
  const int attempts = LeadingInteger(text).value_or(0);
  if (attempts >= kFewestReadAttempts && attempts <= kMostReadAttempts) magRetries = attempts;
}

// Canadian debit has no cash back: an element of that name refuses the request, even empty.
bool CanadianTransaction::CheckCashBack(XmlDocument& request) {
  std::string text;
  if (request.GetValue("CashBack", text, false)) return SetErrorText(kCashBackRefused);
  return true;
}

// A tip only on a sale, and only in a request with an Amount to carry it: either entered by the
// customer on the pad later ("Prompt") or an amount. A tip that cannot be put under Amount is
// refused rather than lost: the pad would show the customer a total the server never hears of.
bool CanadianTransaction::ReadGratuity(XmlDocument& request) {
  std::string text;
  if (!request.GetValue("Gratuity", text, false)) return true;
  if (tranCode != "Sale") return SetErrorText(kGratuityRefused);
  tipIncluded = true;
  return text == kTipPrompt ? ReadTipPrompt(request) : ReadTipAmount(request, text);
}

// Taken out here; the tip the customer enters is added under Amount once the pad has it.
bool CanadianTransaction::ReadTipPrompt(XmlDocument& request) {
  if (!HasElement(request, "Amount")) return SetErrorText(kGratuityWithoutAmount);
  tipPrompt = true;
  // Every one goes: a tip of the host's beside "Prompt" would reach the server ahead of the
  // customer's.
  request.RemoveAllNodes("Gratuity");
  return true;
}

// Written back normalised as the last child of Amount. The pad shows, and the server is asked
// for, the purchase and the tip together, so their sum must fit as well as each of them.
bool CanadianTransaction::ReadTipAmount(XmlDocument& request, const std::string& text) {
  const std::optional<std::int32_t> cents = ToCents(text);
  if (!cents) return SetErrorText(AmountOutOfRangeText("Gratuity"));
  gratuity = ToAmountText(*cents);
  if (!TotalCents(purchase, gratuity)) return SetErrorText(AmountOutOfRangeText("Total"));
  if (!HasElement(request, "Amount")) return SetErrorText(kGratuityWithoutAmount);
  // SetValue replaces the first; a second tip of the host's would go ahead of this one.
  request.RemoveAllNodes("Gratuity");
  if (!request.SetValue("Amount", "Gratuity", gratuity)) {
    return SetErrorText(request.GetErrorText());
  }
  return true;
}

}  // namespace quillet
