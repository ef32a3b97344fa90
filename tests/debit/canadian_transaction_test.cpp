// Tests of CanadianTransaction's request checks: fields read, messages, and the request after.
#include "debit/canadian_transaction.h"

#include <gtest/gtest.h>

#include <string>

#include "xml/xml_document.h"

namespace quillet {
namespace {

// The fields of a good sale, each as one element, so that a case names what it leaves out.
const std::string kPort = "<ComPort>3</ComPort>";
// The "=ABC" tail lets the tests tell the whole field from the merchant id cut out of it.
const std::string kMerchant = "<MerchantID>70123456=ABC</MerchantID>";
const std::string kSale = "<TranCode>Sale</TranCode>";
const std::string kType = "<TranType>Debit</TranType>";
// One decimal on purpose: the transaction holds "12.50" while the request keeps "12.5", so the two
// forms can be told apart.
const std::string kAmount = "<Amount><Purchase>12.5</Purchase></Amount>";
// The counter is the three digits after 001001, here 007, so requestSeq becomes 7.
const std::string kSequence = "<SequenceNo>0010010070</SequenceNo>";
// Differs from the initial value of 1, so a test can see that the element was read.
const std::string kRetries = "<MagRetriesOnBadRead>3</MagRetriesOnBadRead>";

// The name of the element inside TStream is what the checks take as the request type. The fields
// are pasted in as raw XML, so they may hold nested elements, and nothing is escaped.
std::string Stream(const std::string& type, const std::string& fields) {
  return "<TStream><" + type + ">" + fields + "</" + type + "></TStream>";
}
// This and Admin share one signature, which lets a table of cases hold either of them as a
// function pointer.
std::string Transaction(const std::string& fields) { return Stream("Transaction", fields); }
std::string Admin(const std::string& fields) { return Stream("Admin", fields); }
// An empty value still gives an element that is present, which the checks treat differently from
// one that is absent.
std::string Element(const std::string& name, const std::string& value) {
  return "<" + name + ">" + value + "</" + name + ">";
}

// A document in the control's written form, for comparing a request after the checks.
std::string Written(const std::string& xml) {
  XmlDocument doc;
  std::string out;
  // A document that fails to load or to be written gives a marker holding the error, so the
  // comparison fails with its reason in view.
  if (!doc.Load(xml) || !doc.GetXml(out)) return "<not a document: " + doc.GetErrorText() + ">";
  return out;
}

// One request through CheckRequest: the transaction, the result and the request after.
struct Checked {
  CanadianTransaction transaction;
  bool accepted = false;
  // Written after a refusal too, since the checks edit the request as they go and a refused one
  // may already have lost elements.
  std::string after;
};

// Load, check and write must run in this order, because CheckRequest changes the document in
// place. EXPECT is used and not ASSERT, because an ASSERT returns without a value and so cannot
// stand in a function that returns one.
Checked Check(const std::string& xml) {
  Checked checked;
  XmlDocument request;
  EXPECT_TRUE(request.Load(xml)) << request.GetErrorText();
  checked.accepted = checked.transaction.CheckRequest(request);
  EXPECT_TRUE(request.GetXml(checked.after)) << request.GetErrorText();
  return checked;
}

// Shows which values the transaction holds in another form than the request: the purchase is
// normalised, the merchant id is cut and the counter is a number. The request itself loses two
// elements and is otherwise as sent.
TEST(CanadianTransaction, GoodSaleIsReadAndLosesTheControlsOwnFields) {
  Checked c =
      Check(Transaction(kPort + kMerchant + kSale + kType + kAmount + kSequence + kRetries));
  ASSERT_TRUE(c.accepted) << c.transaction.GetErrorText();
  const CanadianTransaction& t = c.transaction;
  EXPECT_EQ(t.comPort, 3);
  EXPECT_EQ(t.merchantIdField, "70123456=ABC");
  EXPECT_EQ(t.merchantId, "70123456") << "the merchant id ends at the first \"=\"";
  EXPECT_EQ(t.requestType, "Transaction");
  EXPECT_EQ(t.tranCode, "Sale");
  EXPECT_EQ(t.tranType, "Debit");
  EXPECT_EQ(t.purchase, "12.50");
  EXPECT_EQ(t.requestSeq.Value(), 7);
  EXPECT_EQ(t.magRetries, 3);
  EXPECT_FALSE(t.tipIncluded);
  EXPECT_EQ(c.after, Written(Transaction(kMerchant + kSale + kType + kAmount + kSequence)))
      << "ComPort and MagRetriesOnBadRead are for the control, not the server";
}

// Each required element missing, in the order they are read: the document's own text, and the
// request as far as the checks had changed it.
TEST(CanadianTransaction, MissingRequiredElementIsNamed) {
  // ComPort is taken out as soon as it is read, so it is already gone when a later element is
  // found missing. MagRetriesOnBadRead goes only after the sequence number has passed, which is
  // why the last row still has it afterwards. Reordering the checks would change these documents
  // as well as the messages.
  const struct {
    const char* missing;
    std::string request;
    std::string after;
  } cases[] = {
      {"ComPort", Transaction(kMerchant + kSale + kType + kAmount + kSequence),
       Transaction(kMerchant + kSale + kType + kAmount + kSequence)},
      {"MerchantID", Transaction(kPort + kSale + kType + kAmount + kSequence),
       Transaction(kSale + kType + kAmount + kSequence)},
      {"TranCode", Transaction(kPort + kMerchant + kType + kAmount + kSequence),
       Transaction(kMerchant + kType + kAmount + kSequence)},
      {"TranType", Transaction(kPort + kMerchant + kSale + kAmount + kSequence),
       Transaction(kMerchant + kSale + kAmount + kSequence)},
      {"Purchase", Transaction(kPort + kMerchant + kSale + kType + kSequence),
       Transaction(kMerchant + kSale + kType + kSequence)},
      {"SequenceNo", Transaction(kPort + kMerchant + kSale + kType + kAmount + kRetries),
       Transaction(kMerchant + kSale + kType + kAmount + kRetries)},
  };
  for (const auto& c : cases) {
    Checked checked = Check(c.request);
    EXPECT_FALSE(checked.accepted) << "without " << c.missing;
    EXPECT_EQ(checked.transaction.GetErrorText(),
              std::string(c.missing) + " Not Found in XML Document.");
    EXPECT_EQ(checked.after, Written(c.after)) << "without " << c.missing;
  }
}

// ComPort and MerchantID are looked for before TStream, so an empty TStream is refused for its
// ComPort. The other two rows supply both fields, outside any TStream, to get past those lookups
// and reach the checks for TStream and for the type inside it.
TEST(CanadianTransaction, RequestWithoutATypeIsRefused) {
  const struct {
    std::string request;
    const char* message;
  } cases[] = {{"<TStream/>", "ComPort Not Found in XML Document."},
               {"<Other>" + kPort + kMerchant + "</Other>", "TStream NOT Found."},
               {"<R>" + kPort + kMerchant + "<TStream/></R>", "TStream Type NOT Found."}};
  for (const auto& c : cases) {
    Checked checked = Check(c.request);
    EXPECT_FALSE(checked.accepted) << c.request;
    EXPECT_EQ(checked.transaction.GetErrorText(), c.message) << c.request;
  }
}

// The refusal the front gives a request: CheckRequest's reason, or else CheckRequestKind's.
std::string FirstRefusal(const Checked& checked) {
  // CheckRequest comes first because its reason wins; the kind is judged only for a request that
  // passed. An empty result means that neither refused.
  if (!checked.accepted) return checked.transaction.GetErrorText();
  return CheckRequestKind(checked.transaction.requestType, checked.transaction.tranCode);
}

// Requests that two steps would refuse for different reasons: the earlier step names it.
TEST(CanadianTransaction, StepsRefuseInTheirOrder) {
  // Each of the first three requests has two faults, so the message shows which check ran first:
  // CashBack before Gratuity, and Purchase before SequenceNo. The last two lack a Purchase but
  // pass CheckRequest, because only the exact type "Transaction" is asked for one. It is
  // CheckRequestKind that then turns them down.
  const struct {
    const char* name;
    std::string request;
    bool accepted;
    const char* refusal;
  } cases[] = {
      {"CashBack before Gratuity on a refund",
       Transaction(kPort + kMerchant + Element("TranCode", "Return") + kType +
                   "<Amount><Purchase>10</Purchase><Gratuity>1.00</Gratuity></Amount>" +
                   kSequence + "<CashBack/>"),
       false, "CashBack NOT Supported on Canadian Debit!"},
      {"Purchase before a SequenceNo of the wrong form",
       Transaction(kPort + kMerchant + kSale + kType + Element("SequenceNo", "001001999")), false,
       "Purchase Not Found in XML Document."},
      {"Purchase before a missing SequenceNo", Transaction(kPort + kMerchant + kSale + kType),
       false, "Purchase Not Found in XML Document."},
      {"an unknown type is not asked for a Purchase",
       Stream("Inquiry", kPort + kMerchant + kSale + kType + kSequence), true,
       "Invalid TStream Type."},
      {"nor is a \"transaction\" in lower case",
       Stream("transaction", kPort + kMerchant + kSale + kType + kSequence), true,
       "Invalid TStream Type."},
  };
  for (const auto& c : cases) {
    Checked checked = Check(c.request);
    EXPECT_EQ(checked.accepted, c.accepted) << c.name << ": " << checked.transaction.GetErrorText();
    EXPECT_EQ(FirstRefusal(checked), c.refusal) << c.name;
  }
}

// The type decides whether a Purchase is needed. The other fields are read as for a sale, and both
// of the control's own elements are removed in the same way.
TEST(CanadianTransaction, AdminNeedsNoPurchase) {
  const std::string kept = kMerchant + Element("TranCode", "PadReset") + kType + kSequence;
  Checked c = Check(Admin(kPort + kept + kRetries));
  ASSERT_TRUE(c.accepted) << c.transaction.GetErrorText();
  EXPECT_EQ(c.transaction.requestType, "Admin");
  EXPECT_EQ(c.transaction.purchase, "") << "an Admin request's Purchase is not read";
  EXPECT_EQ(c.after, Written(Admin(kept)))
      << "ComPort and MagRetriesOnBadRead are taken out of an Admin request too";
}

// The form is ten characters: 001001, three for the counter, and a closing 0. The counter
// characters need not be digits: "ab5" has no leading number and gives 1, as 000 does. The refused
// rows each break one part: nine characters, eleven, a head of 001002, a last digit of 1, and an
// empty text. A refusal leaves requestSeq at 0.
TEST(CanadianTransaction, SequenceNoMustHaveItsForm) {
  const struct {
    const char* sequenceNo;
    bool accepted;
    int requestSeq;
  } cases[] = {{"0010010070", true, 7},  {"0010010000", true, 1},  {"0010019990", true, 999},
               {"001001ab50", true, 1},  {"001001999", false, 0},  {"00100199900", false, 0},
               {"0010021230", false, 0}, {"0010011231", false, 0}, {"", false, 0}};
  for (const auto& c : cases) {
    const std::string kept =
        kMerchant + kSale + kType + kAmount + Element("SequenceNo", c.sequenceNo);
    Checked checked = Check(Transaction(kPort + kept));
    EXPECT_EQ(checked.accepted, c.accepted) << "SequenceNo \"" << c.sequenceNo << "\"";
    // Compared for refused rows too: the form is judged after ComPort has been removed, and a bad
    // number is not corrected in the request.
    EXPECT_EQ(checked.after, Written(Transaction(kept)))
        << "SequenceNo \"" << c.sequenceNo << "\" stays as sent; ComPort is gone";
    EXPECT_EQ(checked.transaction.requestSeq.Value(), c.requestSeq)
        << "SequenceNo \"" << c.sequenceNo << "\"";
    if (!c.accepted) {
      // The "###" is part of the message itself and not a place for the value sent.
      EXPECT_EQ(checked.transaction.GetErrorText(), "SequenceNo Format Invalid - '001001###0'");
    }
  }
}

// A number outside 1 to 5, or no number at all, falls back to 1 and never refuses the request.
// 4294967299 is 2^32 + 3, so cutting it to 32 bits would give 3, a value in range; the expected 1
// shows that the overflow is noticed.
TEST(CanadianTransaction, MagRetriesAreOneToFiveAndTakenOut) {
  const struct {
    const char* element;  // nullptr: absent
    int magRetries;
  } cases[] = {{"5", 5}, {"1", 1},  {"0", 1},          {"6", 1},
               {"x", 1}, {"-2", 1}, {"4294967299", 1}, {nullptr, 1}};
  const std::string kept = kMerchant + kSale + kType + kAmount + kSequence;
  for (const auto& c : cases) {
    // A null pointer means that the element is left out; it must not reach Element, since a
    // std::string cannot be built from null.
    const std::string retries = c.element ? Element("MagRetriesOnBadRead", c.element) : "";
    Checked checked =
        Check(Transaction(kPort + kMerchant + kSale + kType + kAmount + kSequence + retries));
    const char* shown = c.element ? c.element : "(absent)";
    ASSERT_TRUE(checked.accepted) << shown << ": " << checked.transaction.GetErrorText();
    EXPECT_EQ(checked.transaction.magRetries, c.magRetries) << shown;
    EXPECT_EQ(checked.after, Written(Transaction(kept))) << shown;
  }
}

// An element that is there but holds no leading number gives port 0 and the request still passes,
// so CheckRequest insists on the presence of ComPort and not on a usable port. 4294967297 is 2^32
// + 1 and would become port 1 if it were cut to 32 bits.
TEST(CanadianTransaction, ComPortIsItsLeadingNumber) {
  const struct {
    const char* port;
    int comPort;
  } cases[] = {{"3", 3}, {"12x", 12}, {"COM3", 0}, {"", 0}, {"4294967297", 0}};
  const std::string kept = kMerchant + kSale + kType + kAmount + kSequence;
  for (const auto& c : cases) {
    Checked checked = Check(Transaction(Element("ComPort", c.port) + kept));
    ASSERT_TRUE(checked.accepted) << checked.transaction.GetErrorText();
    EXPECT_EQ(checked.after, Written(Transaction(kept))) << "ComPort \"" << c.port << "\" is gone";
    EXPECT_EQ(checked.transaction.comPort, c.comPort)
        << "ComPort \"" << c.port
        << "\" (a number too big for 32 bits is no port, not a wrapped one)";
  }
}

// Each request after the checks is the one sent without ComPort: CashBack stays where it was.
TEST(CanadianTransaction, CashBackIsRefusedWhateverItHolds) {
  // The presence of the element is enough, whatever its text: with an amount, empty, nested inside
  // Amount, or in an Admin request. The nested row shows that the search goes below the direct
  // children of the type element.
  const struct {
    // Transaction or Admin, called once to build the request and again for the document expected
    // afterwards.
    std::string (*stream)(const std::string&);
    std::string kept;
  } cases[] = {
      {Transaction, kMerchant + kSale + kType + kAmount + kSequence + Element("CashBack", "20.00")},
      {Transaction, kMerchant + kSale + kType + kAmount + kSequence + "<CashBack/>"},
      {Transaction, kMerchant + kSale + kType +
                        "<Amount><Purchase>1</Purchase><CashBack></CashBack></Amount>" + kSequence},
      {Admin, kMerchant + Element("TranCode", "KeyChange") + kType + kSequence + "<CashBack/>"},
  };
  for (const auto& c : cases) {
    const std::string request = c.stream(kPort + c.kept);
    Checked checked = Check(request);
    EXPECT_FALSE(checked.accepted) << request;
    EXPECT_EQ(checked.transaction.GetErrorText(), "CashBack NOT Supported on Canadian Debit!");
    EXPECT_EQ(checked.after, Written(c.stream(c.kept))) << request;
  }
}

// The tip passes several checks in turn, and the fields show how far it got. On a refund it is
// refused before tipIncluded is set. Out of range, tipIncluded is already true but gratuity is
// still empty. With no Amount element, the normalised "0.02" is already stored when the refusal
// comes. The tip is taken out or rewritten only when it is accepted; the refused rows keep their
// Gratuity as sent.
TEST(CanadianTransaction, GratuityIsPromptOrANormalisedAmountOnASale) {
  const std::string head = kPort + kMerchant;
  const std::string kept = kMerchant + kSale + kType;
  const struct {
    const char* name;
    std::string request;
    bool accepted;
    const char* message;
    bool tipPrompt;
    bool tipIncluded;
    const char* gratuity;
    std::string after;
  } cases[] = {
      {"an amount, put back normalised as the last child of Amount",
       Transaction(head + kSale + kType +
                   "<Amount><Gratuity>1.5</Gratuity><Purchase>10</Purchase></Amount>" + kSequence),
       true, "", false, true, "1.50",
       Transaction(kept + "<Amount><Purchase>10</Purchase><Gratuity>1.50</Gratuity></Amount>" +
                   kSequence)},
      {"\"Prompt\", taken out for the pad to ask",
       Transaction(head + kSale + kType +
                   "<Amount><Purchase>10</Purchase><Gratuity>Prompt</Gratuity></Amount>" +
                   kSequence),
       true, "", true, true, "",
       Transaction(kept + "<Amount><Purchase>10</Purchase></Amount>" + kSequence)},
      {"\"prompt\" is no prompt but an amount of nothing",
       Transaction(head + kSale + kType +
                   "<Amount><Purchase>10</Purchase><Gratuity>prompt</Gratuity></Amount>" +
                   kSequence),
       true, "", false, true, "0.00",
       Transaction(kept + "<Amount><Purchase>10</Purchase><Gratuity>0.00</Gratuity></Amount>" +
                   kSequence)},
      {"on a refund",
       Transaction(head + Element("TranCode", "Return") + kType +
                   "<Amount><Purchase>10</Purchase><Gratuity>1.00</Gratuity></Amount>" + kSequence),
       false, "Gratuity NOT Supported on this Transaction Type.", false, false, "",
       Transaction(kMerchant + Element("TranCode", "Return") + kType +
                   "<Amount><Purchase>10</Purchase><Gratuity>1.00</Gratuity></Amount>" +
                   kSequence)},
      {"too many cents for 32 bits",
       Transaction(head + kSale + kType +
                   "<Amount><Purchase>10</Purchase><Gratuity>21474836.48</Gratuity></Amount>" +
                   kSequence),
       false, "Gratuity Amount Out of Range.", false, true, "",
       Transaction(kept +
                   "<Amount><Purchase>10</Purchase><Gratuity>21474836.48</Gratuity></Amount>" +
                   kSequence)},
      // Dropping the tip would leave the pad showing a total that the server never sees.
      {"an amount with no Amount to put it back under",
       Transaction(head + kSale + kType + "<Purchase>10</Purchase>" + kSequence +
                   "<Gratuity>2</Gratuity>"),
       false, "Gratuity NOT Supported without an Amount Element.", false, true, "0.02",
       Transaction(kept + "<Purchase>10</Purchase>" + kSequence + "<Gratuity>2</Gratuity>")},
      // The tip the customer enters is added under Amount: without one it would be lost.
      {"\"Prompt\" with no Amount to add the entered tip under",
       Transaction(head + kSale + kType + "<Purchase>10</Purchase>" + kSequence +
                   "<Gratuity>Prompt</Gratuity>"),
       false, "Gratuity NOT Supported without an Amount Element.", false, true, "",
       Transaction(kept + "<Purchase>10</Purchase>" + kSequence + "<Gratuity>Prompt</Gratuity>")},
  };
  for (const auto& c : cases) {
    Checked checked = Check(c.request);
    const CanadianTransaction& t = checked.transaction;
    EXPECT_EQ(checked.accepted, c.accepted) << c.name << ": " << t.GetErrorText();
    // An accepted row has no message to compare; its name alone describes it.
    if (!c.accepted) {
      EXPECT_EQ(t.GetErrorText(), c.message) << c.name;
    }
    EXPECT_EQ(t.tipPrompt, c.tipPrompt) << c.name;
    EXPECT_EQ(t.tipIncluded, c.tipIncluded) << c.name;
    EXPECT_EQ(t.gratuity, c.gratuity) << c.name;
    // Compared after a refusal as well, to show that only ComPort has gone from the request by
    // then.
    EXPECT_EQ(checked.after, Written(c.after)) << c.name;
  }
}

// Purchase and tip are treated differently: an accepted tip is written back in its normalised
// form, while the purchase is normalised in the transaction alone. The server therefore gets "10"
// where the transaction holds "0.10".
TEST(CanadianTransaction, PurchaseStaysAsSentWhileTheTransactionHoldsItNormalised) {
  Checked c = Check(Transaction(kPort + kMerchant + kSale + kType +
                                "<Amount><Purchase>10</Purchase></Amount>" + kSequence));
  ASSERT_TRUE(c.accepted) << c.transaction.GetErrorText();
  EXPECT_EQ(c.transaction.purchase, "0.10") << "no decimal point: a number of cents";
  EXPECT_EQ(c.after, Written(Transaction(kMerchant + kSale + kType +
                                         "<Amount><Purchase>10</Purchase></Amount>" + kSequence)));
}

// The choice for amounts the control cannot carry: refused, with a text that says which one.
TEST(CanadianTransaction, PurchaseBeyondThirtyTwoBitsOfCentsIsRefused) {
  // 21474836.47 is 2147483647 cents, the largest 32-bit value, and the next row is one cent more.
  // -21474836.49 is one cent below the least value. The last two would pass as small amounts if
  // they wrapped: 4294967396 is 2^32 + 100, or 1.00, and 42949673.06 is 2^32 + 10 cents, or 0.10.
  // A refused purchase is not stored.
  const struct {
    const char* purchase;
    bool accepted;
    const char* normalised;
  } cases[] = {{"21474836.47", true, "21474836.47"},
               {"21474836.48", false, ""},
               {"-21474836.49", false, ""},
               {"4294967396", false, ""},
               {"42949673.06", false, ""}};
  for (const auto& c : cases) {
    Checked checked = Check(Transaction(kPort + kMerchant + kSale + kType + "<Amount>" +
                                        Element("Purchase", c.purchase) + "</Amount>" + kSequence));
    EXPECT_EQ(checked.accepted, c.accepted) << "Purchase " << c.purchase;
    EXPECT_EQ(checked.transaction.purchase, c.normalised) << "Purchase " << c.purchase;
    if (!c.accepted) {
      EXPECT_EQ(checked.transaction.GetErrorText(), "Purchase Amount Out of Range.")
          << "Purchase " << c.purchase;
    }
  }
}

// Each fits, but the pad and the server get their sum: that must fit 32 bits of cents too. The
// tips are written in their normalised form, so the request after differs only by ComPort.
TEST(CanadianTransaction, PurchaseAndTipWhoseSumIsBeyondThirtyTwoBitsAreRefused) {
  // Both ends of the range are tried from either side. 2147483646 + 1 just fits and 2147483647 + 1
  // does not; -2147483647 - 1 just fits, because the negative range reaches one cent further. In
  // the last row a negative tip brings the largest purchase down to 2147483646, which fits. The
  // sum has to be formed in a wider type, or the check itself would overflow.
  const struct {
    const char* purchase;
    const char* gratuity;
    bool accepted;
  } cases[] = {{"21474836.46", "0.01", true},    {"21474836.47", "0.01", false},
               {"0.01", "21474836.47", false},   {"10.00", "21474836.40", false},
               {"-21474836.47", "-0.01", true},  {"-21474836.48", "-0.01", false},
               {"-0.01", "-21474836.48", false}, {"21474836.47", "-0.01", true}};
  for (const auto& c : cases) {
    // Gratuity stands last in Amount, where an accepted tip is put back, so rewriting it leaves
    // the order of the elements the same.
    const std::string fields = kMerchant + kSale + kType + "<Amount>" +
                               Element("Purchase", c.purchase) + Element("Gratuity", c.gratuity) +
                               "</Amount>" + kSequence;
    Checked checked = Check(Transaction(kPort + fields));
    const std::string shown = std::string(c.purchase) + " with a tip of " + c.gratuity;
    EXPECT_EQ(checked.accepted, c.accepted) << shown << ": " << checked.transaction.GetErrorText();
    if (!c.accepted) {
      EXPECT_EQ(checked.transaction.GetErrorText(), "Total Amount Out of Range.") << shown;
    }
    EXPECT_EQ(checked.after, Written(Transaction(fields))) << shown;
  }
}

// Only the first "=" cuts, so a second one stays in the part that is dropped. Without an "=" the
// whole text is the id. A field that starts with "=" gives an empty id and is still accepted here,
// since the check is for the element and not for its content.
TEST(CanadianTransaction, MerchantIdIsTheTextBeforeTheFirstEquals) {
  const struct {
    const char* field;
    const char* merchantId;
  } cases[] = {{"70123456=ABC", "70123456"},
               {"70123456", "70123456"},
               {"70123456=A=B", "70123456"},
               {"=ABC", ""}};
  for (const auto& c : cases) {
    const std::string kept = Element("MerchantID", c.field) + kSale + kType + kAmount + kSequence;
    Checked checked = Check(Transaction(kPort + kept));
    ASSERT_TRUE(checked.accepted) << checked.transaction.GetErrorText();
    EXPECT_EQ(checked.transaction.merchantIdField, c.field);
    EXPECT_EQ(checked.transaction.merchantId, c.merchantId) << "MerchantID " << c.field;
    EXPECT_EQ(checked.after, Written(Transaction(kept)))
        << "MerchantID " << c.field << " stays whole in the request";
  }
}

}  // namespace
}  // namespace quillet
