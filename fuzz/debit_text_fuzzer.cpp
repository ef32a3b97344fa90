// Fuzz target: the debit texts, amounts, sequence numbers, the masked card numbers, and the
// Canadian debit call's receipt lines, MAC blocks, card track and PIN entry reply.
//
// The last byte picks the rule, the rest is its input:
//   amount   the cents of any text, when it has some, written and read back give the same
//            cents and text, and a text of digits alone is refused exactly when its number does
//            not fit 32 bits; any cents written and read back are those cents
//   sequence a counter, from any start, stays in 1..999 through any run of Next, Previous and
//            FormatSequenceNo, and its text reads back as its value
//   mask     a card number masked for the receipt or for the trace shows at most its last four
//            digits, and a Luhn-valid card number in a trace line keeps no more than four
//   receipt  the receipt's lines, in either language and for any fields, are the same whatever
//            the track holds but the last four characters of its card number: no line shows
//            any more of it; the card line holds no more than four digits
//   mac      for fields that pass the request checks (a merchant id without "=", a sale or a
//            refund, normalised amounts whose sum fits, a sequence number read from a text) and
//            any reply fields, each MAC block has its fixed fields at their fixed offsets and the
//            length its layout gives
//   pad      a card track and a PIN entry reply of any bytes are taken without a fault; what a
//            track gives is taken the same again, and a reply built from an account key, a MAC,
//            a PIN block and a tip reads back as them
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/amount_text.h"
#include "core/canadian_fields.h"
#include "core/card_number_mask.h"
#include "core/receipt_lines.h"
#include "core/sequence_counter.h"
#include "core/trace_mask.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

size_t DigitCount(const std::string& text, size_t from, size_t count) {
  size_t digits = 0;
  for (size_t i = from; i < from + count && i < text.size(); ++i) digits += IsDigit(text[i]);
  return digits;
}

// -?digits.dd, as ToAmountText writes every amount.
bool IsAmountForm(const std::string& text) {
  size_t at = text.empty() || text[0] != '-' ? 0 : 1;
  const size_t point = text.find('.');
  if (point == std::string::npos || point == at || text.size() != point + 3) return false;
  for (; at < text.size(); ++at) {
    if (at != point && !IsDigit(text[at])) return false;
  }
  return true;
}

void CheckAmount(FuzzedDataProvider& input) {
  const std::int32_t cents = input.ConsumeIntegral<std::int32_t>();
  const std::string written = quillet::ToAmountText(cents);
  Require(IsAmountForm(written));
  Require(quillet::ToCents(written) == cents);

  const std::string text = input.ConsumeRemainingBytesAsString();
  const std::optional<std::int32_t> read = quillet::ToCents(text);
  const std::optional<std::string> normal = quillet::NormaliseAmount(text);
  Require(read.has_value() == normal.has_value());
  if (read) {
    Require(*normal == quillet::ToAmountText(*read));
    Require(quillet::ToCents(*normal) == read);
    Require(quillet::NormaliseAmount(*normal) == normal);
  }

  // Digits alone are a number of cents: refused exactly when that number does not fit.
  bool digitsOnly = !text.empty();
  std::uint64_t value = 0;
  bool tooLarge = false;
  for (char c : text) {
    if (!IsDigit(c)) {
      digitsOnly = false;
      break;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
      tooLarge = true;
      value = 0;  // stays refused; keeps the product from wrapping
    }
  }
  if (digitsOnly) {
    Require(read.has_value() == !tooLarge);
    if (read) Require(*read == static_cast<std::int32_t>(value));
  }
}

bool InRange(const quillet::SequenceCounter& counter) {
  return counter.Value() >= quillet::SequenceCounter::kFirst &&
         counter.Value() <= quillet::SequenceCounter::kLast;
}

void CheckSequence(FuzzedDataProvider& input) {
  quillet::SequenceCounter counter(input.ConsumeIntegral<int>());
  while (input.remaining_bytes() > 0) {
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        Require(InRange(counter.Next()) && InRange(counter));
        break;
      case 1:
        Require(InRange(counter.Previous()) && InRange(counter));
        break;
      case 2: {
        const std::string text = quillet::FormatSequenceNo(counter);
        Require(InRange(counter));
        Require(quillet::IsSequenceNoText(text));
        Require(quillet::ReadSequenceNo(text).Value() == counter.Value());
        break;
      }
      default: {
        const std::string text = input.ConsumeRandomLengthString(16);
        Require(InRange(quillet::ReadSequenceNo(text)));
        break;
      }
    }
  }
}

void CheckMasks(FuzzedDataProvider& input) {
  const std::string text = input.ConsumeRemainingBytesAsString();
  const std::string receipt = quillet::MaskCardNumber(text);
  Require(receipt.size() == text.size());
  const size_t shown = text.size() < 4 ? text.size() : 4;
  Require(receipt.compare(text.size() - shown, shown, text, text.size() - shown, shown) == 0);
  for (size_t i = 0; i + shown < text.size(); ++i) Require(receipt[i] == '*');
  Require(text.size() <= 4 || DigitCount(receipt, 0, receipt.size()) <= 4);

  const std::string lastFour = quillet::MaskAllButLastFour(text);
  Require(lastFour.size() == text.size() && DigitCount(lastFour, 0, lastFour.size()) <= 4);

  // The trace's backstop only ever writes '*' in place of a character: a card's digits, and the
  // rest of a track behind it, never its "=", "^" or "?".
  const std::string traced = quillet::MaskCardNumbers(text);
  Require(traced.size() == text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    Require(traced[i] == text[i] ||
            (traced[i] == '*' && text[i] != '=' && text[i] != '^' && text[i] != '?'));
  }
  // Without separators, every window of 13 to 19 digits that passes the check, alone or inside
  // a longer run, keeps at most four of its digits.
  if (text.find_first_of(" -") != std::string::npos) return;
  for (size_t from = 0; from < text.size(); ++from) {
    for (size_t count = 13; count <= 19 && from + count <= text.size(); ++count) {
      const std::string digits = text.substr(from, count);
      if (digits.find_first_not_of("0123456789") != std::string::npos) break;
      if (!quillet::PassesLuhn(digits)) continue;
      Require(DigitCount(traced, from, count) <= 4);
    }
  }
}

// Short texts, as a request's or a reply's fields are.
std::string Field(FuzzedDataProvider& input) { return input.ConsumeRandomLengthString(24); }

// Every field the receipt reads, from the input.
quillet::CanadianFields ReceiptFields(FuzzedDataProvider& input) {
  quillet::CanadianFields t;
  t.tranCode = input.ConsumeBool() ? "Sale" : Field(input);
  t.account = input.ConsumeBool() ? "Savings" : Field(input);
  t.purchase = Field(input);
  t.authorize = input.ConsumeBool() ? t.purchase : Field(input);
  t.gratuity = Field(input);
  t.tipIncluded = input.ConsumeBool();
  t.cancelled = input.ConsumeBool();
  t.tranDate = Field(input);
  t.tranTime = Field(input);
  t.bankRespCode = Field(input);
  t.isoRespCode = Field(input);
  t.authCode = Field(input);
  t.merchantId = Field(input);
  t.replySeq = quillet::SequenceCounter(input.ConsumeIntegral<int>());
  t.track2 = input.ConsumeRandomLengthString(64);
  return t;
}

void CheckReceipt(FuzzedDataProvider& input) {
  quillet::CanadianFields t = ReceiptFields(input);
  const quillet::ReceiptLanguage language =
      input.ConsumeBool() ? quillet::ReceiptLanguage::kFrench : quillet::ReceiptLanguage::kEnglish;
  const quillet::LocalDateTime now = {
      input.ConsumeIntegralInRange(1900, 2999), input.ConsumeIntegralInRange(1, 12),
      input.ConsumeIntegralInRange(1, 31),      input.ConsumeIntegralInRange(0, 23),
      input.ConsumeIntegralInRange(0, 59),      input.ConsumeIntegralInRange(0, 59)};
  const std::vector<std::string> lines = quillet::ReceiptLines(t, language, now);
  Require(lines.size() == (t.tipIncluded ? 13u : 10u));

  // The card number is the track before its first "=". Every other character of the track, all
  // of the number but its last four and all that follows the "=", changed to another digit must
  // change no line.
  const size_t numberLength = std::min(t.track2.find('='), t.track2.size());
  const size_t hidden = numberLength > 4 ? numberLength - 4 : 0;
  quillet::CanadianFields other = t;
  for (size_t i = 0; i < other.track2.size(); ++i) {
    if (i < hidden || i > numberLength) other.track2[i] = t.track2[i] == '5' ? '6' : '5';
  }
  Require(quillet::ReceiptLines(other, language, now) == lines);

  const std::string& cardLine = lines[t.tipIncluded ? 7 : 4];
  const std::string label = language == quillet::ReceiptLanguage::kFrench ? "NO.DE CARTE: "
                                                                          : "CARD NUMBER: ";
  Require(cardLine.compare(0, label.size(), label) == 0);
  Require(cardLine.size() == label.size() + numberLength);
  Require(DigitCount(cardLine, 0, cardLine.size()) <= 4);
}

// The fields a request that passed the checks leaves, and any fields of a reply.
quillet::CanadianFields CheckedFields(FuzzedDataProvider& input) {
  quillet::CanadianFields t;
  t.merchantId = Field(input);
  t.merchantId = t.merchantId.substr(0, t.merchantId.find('='));
  t.tranCode = input.ConsumeBool() ? "Sale" : "Return";
  t.purchase = quillet::NormaliseAmount(Field(input)).value_or("0.00");
  t.gratuity = input.ConsumeBool() ? quillet::NormaliseAmount(Field(input)).value_or("") : "";
  if (!quillet::TotalCents(t.purchase, t.gratuity)) t.gratuity.clear();
  t.requestSeq = quillet::ReadSequenceNo(Field(input));
  t.rawTrack = input.ConsumeRandomLengthString(64);
  t.tranDate = Field(input);
  t.tranTime = Field(input);
  t.bankRespCode = Field(input);
  t.authCode = Field(input);
  t.macKey = Field(input);
  t.fieldKey = Field(input);
  t.pinKey = Field(input);
  // From the reply's SequenceNo, or as the transaction starts.
  t.replySeq = input.ConsumeBool() ? quillet::ReadSequenceNo(Field(input))
                                   : quillet::SequenceCounter(0);
  return t;
}

// The block from at on holds want there; at moves past it.
void RequireAt(const std::string& block, size_t& at, const std::string& want) {
  Require(block.compare(at, want.size(), want) == 0);
  at += want.size();
}

// A sequence number's text at its place: "001001", three digits of a number in 1..999, "0".
void RequireSequenceAt(const std::string& block, size_t& at, int value) {
  const std::string text = block.substr(at, 10);
  Require(quillet::IsSequenceNoText(text));
  Require(DigitCount(text, 6, 3) == 3 && quillet::ReadSequenceNo(text).Value() == value);
  at += 10;
}

void CheckMacBlocks(FuzzedDataProvider& input) {
  const quillet::CanadianFields t = CheckedFields(input);
  const std::string head = "9.00" + t.merchantId + std::string(14, ' ');
  const std::string code = t.tranCode == "Sale" ? "00" : "04";
  const std::string keys = t.macKey + t.fieldKey + t.pinKey;
  const int requestSeq = t.requestSeq.Value();

  const bool savings = input.ConsumeBool();
  const std::string request = t.BuildRequestMacBlock(savings ? "Savings" : "Checking");
  const std::string total = std::to_string(std::int64_t{quillet::ToCents(t.purchase).value_or(0)} +
                                           quillet::ToCents(t.gratuity).value_or(0));
  size_t at = 0;
  RequireAt(request, at, head);
  RequireAt(request, at, std::string(12, '0') + "MO" + code + "000000");
  RequireAt(request, at, total);
  RequireAt(request, at, savings ? "2" : "1");
  quillet::SequenceCounter next = t.requestSeq;
  RequireSequenceAt(request, at, next.Next().Value());
  RequireAt(request, at, t.rawTrack);
  Require(at == request.size());
  Require(request.size() == head.size() + 22 + total.size() + 1 + 10 + t.rawTrack.size());
  Require(t.requestSeq.Value() == requestSeq);

  const std::string response = t.ResponseMacBlock();
  at = 0;
  RequireAt(response, at, head);
  RequireAt(response, at, t.tranDate + t.tranTime + "MO" + code + "000" + t.bankRespCode);
  const std::string auth = response.substr(at, 8);
  Require(auth.size() == 8);
  const size_t authLength = std::min<size_t>(t.authCode.size(), 8);
  Require(auth.compare(0, authLength, t.authCode, 0, authLength) == 0);
  Require(auth.find_first_not_of(' ', authLength) == std::string::npos);
  at += 8;
  RequireAt(response, at, keys);
  // A transaction that has no reply's number yet writes 1.
  RequireSequenceAt(response, at, t.replySeq.Value() == 0 ? 1 : t.replySeq.Value());
  Require(at == response.size());

  const std::string keyChange = t.KeyChangeMacBlock();
  at = 0;
  RequireAt(keyChange, at, head);
  RequireAt(keyChange, at, t.tranDate + t.tranTime + "LO96000" "007");
  RequireAt(keyChange, at, keys);
  Require(at == keyChange.size());
}

// Takes the track the way the pad step does, into a transaction as it is before the read.
void CheckCardTrack(const std::string& track) {
  quillet::CanadianFields t;
  t.TakeCardTrack(track);
  Require(t.rawTrack == track);
  std::string stripped;
  for (char c : track) {
    if (c != ';' && c != '?') stripped.push_back(c);
  }
  Require(t.track2 == stripped);
  Require(t.languageFlag == "0" || t.languageFlag == "1");
  Require(t.debitCard || t.languageFlag == "0");
  if (t.debitCard) {
    const size_t equals = t.track2.find('=');
    Require(equals != std::string::npos && t.track2.compare(equals + 5, 3, "120") == 0);
    Require((t.languageFlag == "1") == (t.track2.back() == '2'));
  }
  // The track without its sentinels is the same card.
  quillet::CanadianFields again;
  again.TakeCardTrack(t.track2);
  Require(again.track2 == t.track2 && again.debitCard == t.debitCard &&
          again.languageFlag == t.languageFlag);
}

void CheckPinEntryReply(FuzzedDataProvider& input) {
  quillet::CanadianFields t;
  t.tipPrompt = input.ConsumeBool();
  const std::string reply = input.ConsumeRandomLengthString(64);
  const bool usable = t.TakePinEntryReply(reply);
  Require(t.accountKey == reply.substr(0, 1));
  Require(t.account == (t.accountKey == "A" ? "Checking" : "Savings"));
  Require(t.macValue.size() <= 8 && t.pinBlock.size() <= 16);
  const bool tipDigits =
      reply.size() <= 31 || reply.find_first_not_of("0123456789", 31) == std::string::npos;
  Require(usable == (!t.tipPrompt || tipDigits));

  // A whole reply reads back as what it was built from; a tip of two digits or more is its
  // number of cents.
  std::string mac = input.ConsumeBytesAsString(8);
  std::string pin = input.ConsumeBytesAsString(16);
  mac.resize(8, 'M');
  pin.resize(16, 'P');
  const char key = input.ConsumeBool() ? 'A' : input.ConsumeIntegral<char>();
  const std::int32_t cents = input.ConsumeIntegralInRange<std::int32_t>(10, 99999999);
  quillet::CanadianFields built;
  built.tipPrompt = true;
  Require(built.TakePinEntryReply(std::string(1, key) + mac + pin + "000000" +
                                  std::to_string(cents)));
  Require(built.accountKey == std::string(1, key) && built.macValue == mac &&
          built.pinBlock == pin);
  Require(quillet::ToCents(built.gratuity) == cents);
}

void CheckPadTexts(FuzzedDataProvider& input) {
  if (input.ConsumeBool()) {
    CheckCardTrack(input.ConsumeRemainingBytesAsString());
  } else {
    CheckPinEntryReply(input);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Trace lines, amount texts and a call's fields are short; longer inputs only slow the search
  // down.
  if (size > 4096) return 0;
  FuzzedDataProvider input(data, size);
  switch (input.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      CheckAmount(input);
      break;
    case 1:
      CheckSequence(input);
      break;
    case 2:
      CheckMasks(input);
      break;
    case 3:
      CheckReceipt(input);
      break;
    case 4:
      CheckMacBlocks(input);
      break;
    default:
      CheckPadTexts(input);
      break;
  }
  return 0;
}
