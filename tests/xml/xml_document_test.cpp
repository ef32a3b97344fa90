// Tests of XmlDocument over the platform's DOM: the indented writer, lookups, edits and failures.
#include "xml/xml_document.h"

#include <functional>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "xml/dom_support.h"

namespace {

using quillet::XmlDocument;

// Neither constant ends in a line break. The writer puts "\r\n" after the declaration, which is
// why the expected texts below begin with it.
constexpr char kDeclaration[] = "<?xml version=\"1.0\"?>";
constexpr char kNotLoaded[] = "Failed - No XML Document Loaded!";

// The text GetXml gives for a document that loads, or the failure.
std::string Rewrite(const std::string& xml) {
  // Each call uses its own document, so no state passes from one case to the next. A failure comes
  // back as text in angle brackets instead of stopping the test, so the comparison in the caller
  // prints the reason beside the text it wanted.
  XmlDocument doc;
  if (!doc.Load(xml)) return "<Load failed: " + doc.GetErrorText() + ">";
  std::string out;
  if (!doc.GetXml(out)) return "<GetXml failed: " + doc.GetErrorText() + ">";
  return out;
}

struct WriteCase {
  const char* name;
  const char* in;
  // The writer supplies the declaration itself, whether or not the input had one, so the test adds
  // kDeclaration to this text before it compares.
  const char* want;  // without the leading declaration
};

class GetXmlTest : public testing::TestWithParam<WriteCase> {};

TEST_P(GetXmlTest, WritesTheIndentedForm) {
  EXPECT_EQ(Rewrite(GetParam().in), std::string(kDeclaration) + GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Documents, GetXmlTest,
    testing::Values(
        WriteCase{"NestedAndEmpty", "<A><B>x</B><C/></A>",
                  "\r\n<A>\r\n\t<B>x</B>\r\n\t<C></C>\r\n</A>\r\n"},
        WriteCase{"SingleEmptyRoot", "<A/>", "\r\n<A></A>\r\n"},
        WriteCase{"AttributesDropped", "<A b=\"1\" c='2'>x</A>", "\r\n<A>x</A>\r\n"},
        WriteCase{"TextEscaped", "<A>a&amp;b &lt;c&gt; \"q\" 'q'</A>",
                  "\r\n<A>a&amp;b &lt;c&gt; \"q\" 'q'</A>\r\n"},
        WriteCase{"CharacterReferenceWrittenAsText", "<A>&#65;&#x42;</A>", "\r\n<A>AB</A>\r\n"},
        // Only elements and text are written; the closing tag goes on its own line unless the
        // element's first child is text.
        WriteCase{"OtherNodesSilent",
                  "<?pi x?><!--c--><A><!--c--><?pi y?><B><![CDATA[z]]></B>t</A><!--after-->",
                  "\r\n<A>\r\n\t<B>\r\n\t</B>t\r\n</A>\r\n"},
        WriteCase{"TextBeforeElement", "<A>x<B>y</B></A>", "\r\n<A>x\r\n\t<B>y</B></A>\r\n"},
        WriteCase{"DeepNesting", "<A><B><C><D>1</D></C></B><E>2</E></A>",
                  "\r\n<A>\r\n\t<B>\r\n\t\t<C>\r\n\t\t\t<D>1</D>\r\n\t\t</C>\r\n\t</B>"
                  "\r\n\t<E>2</E>\r\n</A>\r\n"},
        WriteCase{"LayoutOfTheSenderDiscarded",
                  "<?xml version=\"1.0\"?>\n<RStream>\n  <CmdResponse>\n"
                  "    <CmdStatus>Approved</CmdStatus>\n    <TextResponse>AP 1234</TextResponse>\n"
                  "  </CmdResponse>\n</RStream>\n",
                  "\r\n<RStream>\r\n\t<CmdResponse>\r\n\t\t<CmdStatus>Approved</CmdStatus>"
                  "\r\n\t\t<TextResponse>AP 1234</TextResponse>\r\n\t</CmdResponse>"
                  "\r\n</RStream>\r\n"},
        WriteCase{"EightBitTextKept", "<A>caf\xE9 \xA3" "5</A>", "\r\n<A>caf\xE9 \xA3" "5</A>\r\n"},
        // Escaped after the code page's conversion, and after a plain start.
        WriteCase{"EightBitTextEscaped", "<A><B>caf\xE9 &amp; &lt;x&gt;</B><C>ab&gt;c</C></A>",
                  "\r\n<A>\r\n\t<B>caf\xE9 &amp; &lt;x&gt;</B>\r\n\t<C>ab&gt;c</C>\r\n</A>\r\n"}),
    [](const testing::TestParamInfo<WriteCase>& test) { return test.param.name; });

// The writer's own layout must be a fixed point. The tabs and line breaks between elements may not
// count as text when the document is read back, or each pass would add its own layout on top of
// the old. The Memo also shows that entities are decoded on loading and escaped once on writing;
// without the decoding, "&amp;" would grow to "&amp;amp;".
TEST(XmlDocument, RequestInItsOwnFormRoundTripsUnchanged) {
  const std::string request =
      std::string(kDeclaration) +
      "\r\n<TStream>\r\n\t<Transaction>\r\n\t\t<MerchantID>123456</MerchantID>"
      "\r\n\t\t<TranType>Credit</TranType>\r\n\t\t<TranCode>Sale</TranCode>"
      "\r\n\t\t<Memo>Fish &amp; Chips &lt;2&gt;</Memo>\r\n\t\t<Amount>"
      "\r\n\t\t\t<Purchase>10.00</Purchase>\r\n\t\t\t<Gratuity></Gratuity>\r\n\t\t</Amount>"
      "\r\n\t\t<Account>\r\n\t\t\t<AcctNo>4003000123456781</AcctNo>\r\n\t\t</Account>"
      "\r\n\t</Transaction>\r\n</TStream>\r\n";
  EXPECT_EQ(Rewrite(request), request);
  // Writing the output again must not drift either.
  EXPECT_EQ(Rewrite(Rewrite(request)), request);
}

// Amount appears twice; the first in document order is the deeper one.
constexpr char kLookupDoc[] =
    "<TStream><Transaction><Detail><Amount>1.00</Amount></Detail><Amount>2.00</Amount>"
    "<Account><AcctNo>4003</AcctNo><ExpDate>1299</ExpDate></Account></Transaction></TStream>";

// A value is the text of the element and of everything below it, with no separator. For TStream
// that joins 1.00, 2.00, 4003 and 1299 into "1.002.0040031299".
TEST(XmlDocument, GetValueFindsFirstElementInDocumentOrder) {
  struct Case {
    const char* name;
    bool ok;
    // One column serves both results: the loop compares it with out on success and with
    // GetErrorText on failure.
    const char* want;  // the value, or the failure text
  };
  const Case cases[] = {
      {"Amount", true, "1.00"},
      {"ExpDate", true, "1299"},
      {"Account", true, "40031299"},  // all descendant text, concatenated
      {"TStream", true, "1.002.0040031299"},
      {"Missing", false, "Missing Not Found in XML Document."},
      {"amount", false, "amount Not Found in XML Document."},  // names are case-sensitive
  };
  // All cases share one document. That works because GetValue is called with remove set to false,
  // so no lookup takes away an element that a later case needs.
  XmlDocument doc;
  ASSERT_TRUE(doc.Load(kLookupDoc)) << doc.GetErrorText();
  for (const Case& c : cases) {
    // The starting text shows that GetValue really writes out: a success replaces it and a failed
    // lookup empties it.
    std::string out = "stale";
    EXPECT_EQ(doc.GetValue(c.name, out, false), c.ok) << c.name;
    EXPECT_EQ(c.ok ? out : doc.GetErrorText(), c.want) << c.name;
    if (!c.ok) {
      EXPECT_EQ(out, "") << "out is emptied first";
    }
  }
}

// Applies edits to a loaded document and checks the result and the written text.
struct EditCase {
  const char* name;
  const char* in;
  // Returns what the edit call returned. A case may add its own check to that, as
  // GetValueWithRemove does for the value it read.
  std::function<bool(XmlDocument&)> edit;
  bool ok;
  const char* error;  // expected failure text, when !ok
  // Checked after a failed edit too, so a case also fixes what an unsuccessful call leaves behind.
  const char* want;   // GetXml afterwards, without the declaration
};

class EditTest : public testing::TestWithParam<EditCase> {};

TEST_P(EditTest, ChangesTheDocument) {
  const EditCase& c = GetParam();
  XmlDocument doc;
  ASSERT_TRUE(doc.Load(c.in)) << doc.GetErrorText();
  // EXPECT rather than ASSERT: the written text is still compared when the result is wrong, which
  // shows what the edit did.
  EXPECT_EQ(c.edit(doc), c.ok) << doc.GetErrorText();
  if (!c.ok) {
    EXPECT_EQ(doc.GetErrorText(), c.error);
  }
  std::string out;
  ASSERT_TRUE(doc.GetXml(out)) << doc.GetErrorText();
  EXPECT_EQ(out, std::string(kDeclaration) + c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Edits, EditTest,
    testing::Values(
        EditCase{"GetValueWithRemove", "<A><B>x</B><C>y</C></A>",
                 [](XmlDocument& d) {
                   std::string v;
                   // The removal must not cost the caller the value, so the text has to be in v
                   // although B is gone from the document.
                   return d.GetValue("B", v, true) && v == "x";
                 },
                 true, "", "\r\n<A>\r\n\t<C>y</C>\r\n</A>\r\n"},
        EditCase{"RemoveNodeTakesOnlyTheFirst", "<A><B>1</B><C><B>2</B></C></A>",
                 [](XmlDocument& d) { return d.RemoveNode("B"); }, true, "",
                 "\r\n<A>\r\n\t<C>\r\n\t\t<B>2</B>\r\n\t</C>\r\n</A>\r\n"},
        EditCase{"RemoveNodeMissing", "<A/>", [](XmlDocument& d) { return d.RemoveNode("B"); },
                 false, "B Not Found in Document.", "\r\n<A></A>\r\n"},
        EditCase{"AddNodeAppendsLast", "<A><B>1</B></A>",
                 [](XmlDocument& d) { return d.AddNode("A", "C", "a&b"); }, true, "",
                 "\r\n<A>\r\n\t<B>1</B>\r\n\t<C>a&amp;b</C>\r\n</A>\r\n"},
        EditCase{"AddNodeEmptyValue", "<A/>",
                 [](XmlDocument& d) { return d.AddNode("A", "n", ""); }, true, "",
                 "\r\n<A>\r\n\t<n></n>\r\n</A>\r\n"},
        EditCase{"AddElementUnderFirstParent", "<A><P/><P/></A>",
                 [](XmlDocument& d) { return d.AddElement("P", "E"); }, true, "",
                 "\r\n<A>\r\n\t<P>\r\n\t\t<E></E>\r\n\t</P>\r\n\t<P></P>\r\n</A>\r\n"},
        EditCase{"AddNodeParentMissing", "<A/>",
                 [](XmlDocument& d) { return d.AddNode("P", "n", "v"); }, false,
                 "Parent NOT found!", "\r\n<A></A>\r\n"},
        EditCase{"AddElementParentMissing", "<A/>",
                 [](XmlDocument& d) { return d.AddElement("P", "n"); }, false,
                 "Parent NOT found!", "\r\n<A></A>\r\n"},
        EditCase{"SetValueMovesTheElementUnderItsParent",
                 "<TStream><Amount>9.99</Amount><Transaction><TranCode>Sale</TranCode>"
                 "</Transaction></TStream>",
                 [](XmlDocument& d) { return d.SetValue("Transaction", "Amount", "1.00"); },
                 true, "",
                 "\r\n<TStream>\r\n\t<Transaction>\r\n\t\t<TranCode>Sale</TranCode>"
                 "\r\n\t\t<Amount>1.00</Amount>\r\n\t</Transaction>\r\n</TStream>\r\n"},
        EditCase{"SetValueWithoutOldElement", "<R><C/></R>",
                 [](XmlDocument& d) { return d.SetValue("C", "UserTraceData", ""); }, true, "",
                 "\r\n<R>\r\n\t<C>\r\n\t\t<UserTraceData></UserTraceData>\r\n\t</C>\r\n</R>\r\n"},
        EditCase{"SetValueParentMissingStillRemoves", "<TStream><Amount>9.99</Amount></TStream>",
                 [](XmlDocument& d) { return d.SetValue("Transaction", "Amount", "1.00"); },
                 false, "Parent NOT found!", "\r\n<TStream></TStream>\r\n"}),
    [](const testing::TestParamInfo<EditCase>& test) { return test.param.name; });

// TStream is found at any depth, as the Outer case shows, and the type is the name of its first
// child, so Transaction wins over a later Admin. The two failures have different texts: one for a
// TStream without a child, one for no TStream at all.
TEST(XmlDocument, GetRequestTypeNamesFirstChildOfFirstTStream) {
  struct Case {
    const char* in;
    bool ok;
    const char* want;
  };
  const Case cases[] = {
      {"<TStream><Admin><CmdStatus/></Admin></TStream>", true, "Admin"},
      {"<TStream><Transaction/><Admin/></TStream>", true, "Transaction"},
      {"<Outer><TStream><Transaction/></TStream></Outer>", true, "Transaction"},
      {"<TStream/>", false, "TStream Type NOT Found."},
      {"<RStream><CmdResponse/></RStream>", false, "TStream NOT Found."},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    ASSERT_TRUE(doc.Load(c.in)) << doc.GetErrorText();
    std::string out = "stale";
    EXPECT_EQ(doc.GetRequestType(out), c.ok) << c.in;
    EXPECT_EQ(c.ok ? out : doc.GetErrorText(), c.want) << c.in;
  }
}

// The check for a loaded document comes before any lookup. Otherwise these calls would report a
// missing element or parent.
TEST(XmlDocument, EveryOperationNeedsALoadedDocument) {
  const std::function<bool(XmlDocument&)> operations[] = {
      [](XmlDocument& d) { std::string s; return d.GetXml(s); },
      [](XmlDocument& d) { std::string s; return d.GetRequestType(s); },
      [](XmlDocument& d) { std::string s; return d.GetValue("A", s, false); },
      [](XmlDocument& d) { return d.RemoveNode("A"); },
      [](XmlDocument& d) { return d.AddNode("A", "B", "v"); },
      [](XmlDocument& d) { return d.AddElement("A", "B"); },
      [](XmlDocument& d) { return d.SetValue("A", "B", "v"); },
  };
  // The lambdas have no names, so the position in the array identifies the one that failed.
  int index = 0;
  for (const auto& operation : operations) {
    // A new document for each operation, so an error text left by an earlier one cannot satisfy
    // the check.
    XmlDocument doc;
    EXPECT_FALSE(operation(doc)) << "operation " << index;
    EXPECT_EQ(doc.GetErrorText(), kNotLoaded) << "operation " << index;
    ++index;
  }
}

// After a failed parse the object counts as loaded but holds no elements. Later calls therefore
// give their ordinary "not found" failures, not kNotLoaded, and nothing of the earlier document
// can be read by mistake.
TEST(XmlDocument, ParseFailureLeavesAnEmptyLoadedDocument) {
  XmlDocument doc;
  // A good document goes in first, so that the test can show the failed load discards it.
  ASSERT_TRUE(doc.Load("<A><B>1</B></A>"));
  EXPECT_FALSE(doc.Load("<A><B>unterminated</B>"));
  // The platform gives the line and a reason; only the form is the same everywhere.
  EXPECT_TRUE(std::regex_search(doc.GetErrorText(),
                                std::regex("^XML Parse Error at line#:[0-9]+\r\n")))
      << doc.GetErrorText();

  std::string out = "stale";
  EXPECT_FALSE(doc.GetValue("A", out, false));
  EXPECT_EQ(doc.GetErrorText(), "A Not Found in XML Document.") << "the old document is gone";
  // GetXml succeeds on the empty document and writes only the declaration and its line break.
  ASSERT_TRUE(doc.GetXml(out)) << doc.GetErrorText();
  EXPECT_EQ(out, std::string(kDeclaration) + "\r\n");
  EXPECT_FALSE(doc.AddElement("A", "B"));
  EXPECT_EQ(doc.GetErrorText(), "Parent NOT found!");
}

// GetXml differs here from GetValue, which empties out before it looks: on failure the caller's
// text stays as it was.
TEST(XmlDocument, FailedGetXmlLeavesOutAlone) {
  XmlDocument doc;
  std::string out = "kept";
  EXPECT_FALSE(doc.GetXml(out));
  EXPECT_EQ(out, "kept");
}

TEST(XmlDocument, DomFailureIsReportedAsItsSystemText) {
  XmlDocument doc;
  ASSERT_TRUE(doc.Load("<A/>"));
  // The document is loaded and the parent A exists, so both of the class's own checks pass and the
  // failure comes from the DOM refusing the empty name.
  EXPECT_FALSE(doc.AddElement("A", "")) << "an element needs a name";
  EXPECT_EQ(doc.GetErrorText(), quillet::ComErrorText(E_FAIL));
}

}  // namespace
