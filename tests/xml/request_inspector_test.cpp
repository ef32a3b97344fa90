// Tests of RequestInspector: the overrides taken out and the exact flattened bytes.
#include "xml/request_inspector.h"

#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "tests/xml/flatten_case.h"

namespace {

using quillet::RequestInspector;
using quillet::testing::FlattenCase;
using quillet::testing::Pairs;

class InspectTest : public testing::TestWithParam<FlattenCase> {};

TEST_P(InspectTest, FlattensAndTakesOutTheOverrides) {
  const FlattenCase& c = GetParam();
  RequestInspector inspector;
  inspector.xmlCommand = c.xml;
  // Stops the case on a failure, so that the fields below are compared only after a successful
  // Inspect.
  ASSERT_TRUE(inspector.Inspect()) << inspector.GetErrorText();
  // The whole string is compared, so the order of the pairs and the final separator count as well.
  EXPECT_EQ(inspector.flatRequest, Pairs(c.pairs));
  EXPECT_EQ(inspector.ipAddress, c.ipAddress);
  EXPECT_EQ(inspector.ipPort, c.ipPort);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, InspectTest,
    testing::Values(
        FlattenCase{"Example",
                    "<TStream><Transaction><MerchantID>123</MerchantID><Amount>"
                    "<Purchase>1.00</Purchase></Amount></Transaction></TStream>",
                    "TStream=Transaction|MerchantID=123|Purchase=1.00|", "", 0},
        FlattenCase{"OverridesAnywhere",
                    "<TStream><Transaction><IpPort>9100</IpPort><MerchantID>1</MerchantID>"
                    "<Deep><IpAddress>10.1.2.3</IpAddress></Deep></Transaction></TStream>",
                    "TStream=Transaction|MerchantID=1|", "10.1.2.3", 9100},
        FlattenCase{"PortNotANumber", "<TStream><Admin><IpPort>abc</IpPort></Admin></TStream>",
                    "TStream=Admin|", "", 0},
        FlattenCase{"PortReadLikeANumber",
                    "<TStream><Admin><IpPort>+9001x</IpPort></Admin></TStream>",
                    "TStream=Admin|", "", 9001},
        FlattenCase{"PortTooLargeSaturates",
                    "<TStream><Admin><IpPort>99999999999</IpPort></Admin></TStream>",
                    "TStream=Admin|", "", 2147483647},
        FlattenCase{"OnlyFirstOverrideTaken",
                    "<TStream><Admin><IpPort>1</IpPort><IpPort>2</IpPort>"
                    "<IpAddress>a</IpAddress><IpAddress>b</IpAddress></Admin></TStream>",
                    "TStream=Admin|IpPort=2|IpAddress=b|", "a", 1},
        FlattenCase{"MakerNameNeutralised",
                    "<TStream><XCorvaneAdmin><Cmd>Go</Cmd></XCorvaneAdmin></TStream>",
                    "TStream=Invalid|Cmd=Go|", "", 0},
        FlattenCase{"MakerNameCaseSensitive", "<TStream><corvane><Cmd>Go</Cmd></corvane></TStream>",
                    "TStream=corvane|Cmd=Go|", "", 0},
        FlattenCase{"SilentNodes",
                    "<TStream><Transaction><Memo/><Note></Note><Data><![CDATA[secret]]></Data>"
                    "<!--c--><?pi x?><Amount currency=\"CAD\">5.00</Amount></Transaction>"
                    "</TStream>",
                    "TStream=Transaction|Amount=5.00|", "", 0},
        FlattenCase{"RepeatedNames",
                    "<TStream><Transaction><Line>a</Line><Line>b</Line></Transaction></TStream>",
                    "TStream=Transaction|Line=a|Line=b|", "", 0},
        FlattenCase{"OtherRoot", "<Request><Kind>X</Kind><Value>7</Value></Request>",
                    "Kind=X|Value=7|", "", 0},
        FlattenCase{"EmptyTStream", "<TStream/>", "", "", 0},
        FlattenCase{"NestedTStreamAlsoNamesItsType",
                    "<TStream><Admin><TStream><Inner>1</Inner></TStream></Admin></TStream>",
                    "TStream=Admin|TStream=Inner|Inner=1|", "", 0},
        FlattenCase{"NothingEscaped", "<TStream><A><M>a&amp;b=c&lt;</M></A></TStream>",
                    "TStream=A|M=a&b=c<|", "", 0},
        FlattenCase{"EightBitText", "<TStream><A><M>caf\xE9</M></A></TStream>",
                    "TStream=A|M=caf\xE9|", "", 0},
        FlattenCase{"EightBitTextNotEscaped", "<TStream><A><M>caf\xE9 &amp; &lt;</M></A></TStream>",
                    "TStream=A|M=caf\xE9 & <|", "", 0}),
    [](const testing::TestParamInfo<FlattenCase>& test) { return test.param.name; });

TEST(RequestInspector, MalformedRequestFailsBeforeTheOverridesAreRead) {
  RequestInspector inspector;
  // The closing TStream tag is left out, while both overrides are complete and come before the
  // point of failure. A reader that took them as it went would fill the fields.
  inspector.xmlCommand =
      "<TStream><Admin><IpAddress>10.0.0.1</IpAddress><IpPort>9100</IpPort></Admin>";
  EXPECT_FALSE(inspector.Inspect());
  // The digits are left open, so the test fixes the start of the message and the line break but
  // not the line that is reported.
  EXPECT_TRUE(std::regex_search(inspector.GetErrorText(),
                                std::regex("^XML Parse Error at line#:[0-9]+\r\n")))
      << inspector.GetErrorText();
  EXPECT_EQ(inspector.ipAddress, "");
  EXPECT_EQ(inspector.ipPort, 0);
  EXPECT_EQ(inspector.flatRequest, "");
}

// One inspector goes through two good requests, a failed one and a Reset, so each step starts with
// what the step before it left.
TEST(RequestInspector, InspectAppendsAndResetEmptiesEverything) {
  RequestInspector inspector;
  inspector.xmlCommand = "<TStream><Admin><IpPort>9100</IpPort></Admin></TStream>";
  inspector.clientServerPassword = "pw";
  ASSERT_TRUE(inspector.Inspect());
  // The port was taken out of each pass's pairs, so both passes add the same single pair.
  ASSERT_TRUE(inspector.Inspect());
  EXPECT_EQ(inspector.flatRequest, Pairs("TStream=Admin|TStream=Admin|"))
      << "a second Inspect without Reset appends";
  // The failure leaves an error text behind, which gives the last check something for Reset to
  // clear.
  inspector.xmlCommand = "<broken";
  EXPECT_FALSE(inspector.Inspect());

  // None of the requests held an address, so one is set by hand; otherwise the field would be
  // empty even if Reset skipped it.
  inspector.ipAddress = "10.0.0.1";
  inspector.Reset();
  // The port still held 9100 from the good requests, so 0 here comes from Reset.
  EXPECT_EQ(inspector.ipPort, 0);
  for (const std::string* field : {&inspector.ipAddress, &inspector.flatRequest,
                                   &inspector.clientServerPassword, &inspector.xmlCommand}) {
    // Reset clears the inputs, xmlCommand and clientServerPassword, as well as the results, so a
    // caller must set them again before the next Inspect.
    EXPECT_EQ(*field, "");
  }
  EXPECT_EQ(inspector.GetErrorText(), "");
}

}  // namespace
