// The customer receipt of a Canadian debit call as text lines, in English or French.
#include "core/receipt_lines.h"

#include <cstddef>
#include <cstdio>

#include "core/sequence_counter.h"
#include "core/wiped_text.h"

namespace quillet {
namespace {

// Every text of one language's receipt. Both languages share the lines' order and conditions.
struct ReceiptTexts {
  const char* purchaseType;
  const char* refundType;
  const char* savings;
  const char* chequing;
  const char* tip;
  const char* total;
  const char* card;
  const char* dateTime;
  const char* reference;
  const char* authorisation;
  const char* approved;
  const char* notApproved;
  const char* notCompleted;
  // The two results without a bank code stand apart from the verdicts by their indent.
  const char* cancelledResult;
  const char* notCompletedResult;
};

constexpr ReceiptTexts kEnglish = {
    .purchaseType = "TYPE: PURCHASE",
    .refundType = "TYPE: REFUND",
    .savings = "ACCT: SAVINGS",
    .chequing = "ACCT: CHEQUING",
    .tip = "TIP",
    .total = "TOTAL AMOUNT",
    .card = "CARD NUMBER: ",
    .dateTime = "DATE/TIME: ",
    .reference = "REFERENCE #: ",
    .authorisation = "AUTHOR. #: ",
    .approved = "APPROVED - THANK YOU",
    .notApproved = "TRANSACTION NOT APPROVED",
    .notCompleted = "TRANSACTION NOT COMPLETED",
    .cancelledResult = "   TRANSACTION CANCELLED",
    .notCompletedResult = "   TRANSACTION NOT COMPLETED",
};

constexpr ReceiptTexts kFrench = {
    .purchaseType = "TYPE: ACHAT",
    .refundType = "TYPE: REMISE",
    .savings = "COMPTE: EPARGNE",
    .chequing = "COMPTE: CHEQUE",
    .tip = "POURBOIRE",
    .total = "MONTANT TOTAL",
    .card = "NO.DE CARTE: ",
    .dateTime = "DATE/HEURE: ",
    .reference = "# REFERENCE: ",
    .authorisation = "# AUTOR.: ",
    .approved = "APPROUVEE - MERCI",
    .notApproved = "OPERATION REFUSEE",
    .notCompleted = "OPERATION NON COMPLETEE",
    .cancelledResult = "   OPERATION ANNULEE",
    .notCompletedResult = "   OPERATION NON EXECUTEE",
};

constexpr size_t kLabelColumns = 16;
constexpr size_t kAmountColumns = 10;
constexpr size_t kStampLength = 6;

// "251224" as "25/12/24", or now as two digits each.
std::string Stamp(const std::string& given, char separator, int first, int second, int third) {
  if (given.size() == kStampLength) {
    return given.substr(0, 2) + separator + given.substr(2, 2) + separator + given.substr(4, 2);
  }
  char text[32];
  std::snprintf(text, sizeof text, "%02d%c%02d%c%02d", first, separator, second, separator, third);
  return text;
}

const char* VerdictText(const ReceiptTexts& texts, Verdict verdict) {
  switch (verdict) {
    case Verdict::kApproved:
      return texts.approved;
    case Verdict::kNotApproved:
      return texts.notApproved;
    case Verdict::kNotCompleted:
      break;
  }
  return texts.notCompleted;
}

// Without a tip the amount line shows what was authorised, so a partial approval shows the
// smaller amount; with a tip the total line does that and the first shows the purchase.
std::string ShownAmount(const CanadianFields& t) {
  if (!t.tipIncluded && t.purchase != t.authorize) return t.authorize;
  return t.purchase;
}

std::string Reference(const CanadianFields& t) {
  if (t.bankRespCode.empty()) return t.merchantId;
  // A copy: writing the receipt changes nothing of the transaction.
  SequenceCounter replySeq = t.replySeq;
  return t.merchantId + " " + FormatSequenceNo(replySeq) + " S";
}

// By the ISO code; without one, by the bank code, so that a decline is never worded as approved.
Verdict ResultVerdict(const CanadianFields& t) {
  if (!t.isoRespCode.empty()) return VerdictOf(t.isoRespCode);
  switch (ReplyCodesVerdict(t.bankRespCode, "")) {
    case CodesVerdict::kApproved:
      return Verdict::kApproved;
    case CodesVerdict::kDeclined:
      return Verdict::kNotApproved;
    case CodesVerdict::kUnclear:
      break;
  }
  return Verdict::kNotCompleted;
}

std::string Result(const CanadianFields& t, const ReceiptTexts& texts) {
  if (!t.bankRespCode.empty()) {
    return t.isoRespCode + " " + VerdictText(texts, ResultVerdict(t)) + " " + t.bankRespCode;
  }
  return t.cancelled ? texts.cancelledResult : texts.notCompletedResult;
}

}  // namespace

std::string AmountLine(const std::string& label, const std::string& amount) {
  std::string line = label;
  if (line.size() < kLabelColumns) line.append(kLabelColumns - line.size(), ' ');
  if (amount.size() < kAmountColumns) line.append(kAmountColumns - amount.size(), ' ');
  return line + amount;
}

std::string NextLineName(int& counter) { return "Line" + std::to_string(++counter); }

std::vector<std::string> ReceiptLines(const CanadianFields& t, ReceiptLanguage language,
                                      const LocalDateTime& now) {
  const ReceiptTexts& texts = language == ReceiptLanguage::kFrench ? kFrench : kEnglish;
  const std::string dateText = Stamp(t.tranDate, '/', now.year % 100, now.month, now.day);
  const std::string timeText = Stamp(t.tranTime, ':', now.hour, now.minute, now.second);
  std::string wholeNumber = t.track2.substr(0, t.track2.find('='));
  const std::string cardNumber = MaskCardNumber(wholeNumber);
  WipeText(wholeNumber);

  std::vector<std::string> lines;
  lines.push_back(t.tranCode == "Sale" ? texts.purchaseType : texts.refundType);
  lines.push_back("");
  lines.push_back(
      AmountLine(t.account == "Savings" ? texts.savings : texts.chequing, "$ " + ShownAmount(t)));
  if (t.tipIncluded) {
    lines.push_back(AmountLine(texts.tip, "$ " + t.gratuity));
    lines.push_back("");
    lines.push_back(AmountLine(texts.total, "$ " + t.authorize));
  }
  lines.push_back("");
  lines.push_back(texts.card + cardNumber);
  lines.push_back(texts.dateTime + dateText + " " + timeText);
  lines.push_back(texts.reference + Reference(t));
  lines.push_back(texts.authorisation + t.authCode);
  lines.push_back("");
  lines.push_back(Result(t, texts));
  return lines;
}

}  // namespace quillet
