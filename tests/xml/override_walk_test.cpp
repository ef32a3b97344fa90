// Tests of the overrides RequestInspector finds on its flattening walk: the elements the lookups
// "//IpAddress" and then "//IpPort" take out, wherever and however often they stand.
#include "xml/request_inspector.h"

#include <windows.h>
#include <msxml2.h>
#include <wrl/client.h>

#include <string>

#include <gtest/gtest.h>

#include "core/server_address.h"
#include "tests/xml/flatten_case.h"
#include "xml/dom_support.h"

namespace {

using Microsoft::WRL::ComPtr;
using quillet::RequestInspector;

using quillet::testing::FlattenCase;
using quillet::testing::Pairs;
using OverrideCase = FlattenCase;

// The overrides as the DOM's own lookups find them, one after the other, on a fresh parse.
struct Looked {
  // Stays empty, and the port stays 0, when the lookup finds nothing. The table expects the same
  // values from the inspector for a missing override.
  std::string ipAddress;
  int ipPort = 0;
};

// Does the work in two separate searches with a removal in between, which is the plain but slower
// way to get what the inspector must find in its single walk. The order matters: the address is
// searched for first, and what lies inside it is gone before the port is searched for.
Looked LookUp(const std::string& xml) {
  Looked looked;
  ComPtr<IXMLDOMDocument> document;
  std::string error;
  if (FAILED(quillet::CreateDomDocument(document)) ||
      quillet::ParseXml(document.Get(), xml, error) != S_OK) {
    // Non-fatal, because the function has to return a value. The empty result that follows lets
    // the caller's comparisons go on.
    ADD_FAILURE() << "does not parse: " << xml;
    return looked;
  }
  ComPtr<IXMLDOMNode> node;
  std::string text;
  // Compared with S_OK and not tested with SUCCEEDED, so a success code that means no match does
  // not lead to reading a node that was not found.
  if (quillet::FindFirstElement(document.Get(), "IpAddress", node) == S_OK &&
      SUCCEEDED(quillet::GetNodeText(node.Get(), text))) {
    looked.ipAddress = text;
    quillet::DetachFromParent(node.Get());
  }
  // The port is not detached, since no search follows it.
  if (quillet::FindFirstElement(document.Get(), "IpPort", node) == S_OK &&
      SUCCEEDED(quillet::GetNodeText(node.Get(), text))) {
    looked.ipPort = quillet::ReadRequestPort(text);
  }
  return looked;
}

class OverrideWalkTest : public testing::TestWithParam<OverrideCase> {};

// Holds the inspector to two yardsticks: the values written in the table and the result of the
// DOM's own lookups. If only the second disagrees, the table and the inspector share a wrong idea
// of what the lookups find.
TEST_P(OverrideWalkTest, TakesWhatTheLookupsTake) {
  const OverrideCase& c = GetParam();
  RequestInspector inspector;
  inspector.xmlCommand = c.xml;
  // Fatal, since the results below mean nothing when the inspection failed.
  ASSERT_TRUE(inspector.Inspect()) << inspector.GetErrorText();
  EXPECT_EQ(inspector.flatRequest, Pairs(c.pairs));
  EXPECT_EQ(inspector.ipAddress, c.ipAddress);
  EXPECT_EQ(inspector.ipPort, c.ipPort);
  // Works from the case's own text and not from anything the inspector holds, so the two results
  // are independent.
  const Looked looked = LookUp(c.xml);
  EXPECT_EQ(inspector.ipAddress, looked.ipAddress) << "the DOM's //IpAddress";
  EXPECT_EQ(inspector.ipPort, looked.ipPort) << "the DOM's //IpPort";
}

// The first match in document order wins, however deep it stands, even when it is empty; later
// ones stay in the request as ordinary pairs. DeeperAfterShallower takes s and 1 and leaves d and
// 2 in the flat list, while DeeperBeforeShallower takes d and 2. Text is joined across child
// elements after the address is removed: in AddressInsideThePortLeavesItFirst the port reads 9 and
// 1, hence 91. With the address as the root everything goes with it, so the flat list is empty and
// the port is 0.
INSTANTIATE_TEST_SUITE_P(
    Requests, OverrideWalkTest,
    testing::Values(
        OverrideCase{"DeeperAfterShallower",
                     "<TStream><Admin><IpAddress>s</IpAddress><A><B><IpAddress>d</IpAddress>"
                     "</B></A><IpPort>1</IpPort><A><IpPort>2</IpPort></A></Admin></TStream>",
                     "TStream=Admin|IpAddress=d|IpPort=2|", "s", 1},
        OverrideCase{"DeeperBeforeShallower",
                     "<TStream><Admin><A><B><IpAddress>d</IpAddress></B></A>"
                     "<IpAddress>s</IpAddress><A><IpPort>2</IpPort></A><IpPort>1</IpPort>"
                     "</Admin></TStream>",
                     "TStream=Admin|IpAddress=s|IpPort=1|", "d", 2},
        OverrideCase{"PortInsideTheAddressGoesWithIt",
                     "<TStream><Admin><IpAddress>10.0.0.1<IpPort>1</IpPort></IpAddress>"
                     "<IpPort>2</IpPort><IpPort>3</IpPort></Admin></TStream>",
                     "TStream=Admin|IpPort=3|", "10.0.0.11", 2},
        OverrideCase{"AddressInsideThePortLeavesItFirst",
                     "<TStream><Admin><IpPort>9<IpAddress>h</IpAddress>1</IpPort>"
                     "<IpAddress>x</IpAddress></Admin></TStream>",
                     "TStream=Admin|IpAddress=x|", "h", 91},
        OverrideCase{"AddressDeepInsideThePort",
                     "<TStream><Admin><IpPort>7<A><B>8<IpAddress>h</IpAddress></B></A>"
                     "</IpPort><M>m</M></Admin></TStream>",
                     "TStream=Admin|M=m|", "h", 78},
        OverrideCase{"OverridesBeforeTheRequestType",
                     "<TStream><IpAddress>a</IpAddress><IpPort>7</IpPort><Sale><Amt>1</Amt>"
                     "</Sale></TStream>",
                     "TStream=Sale|Amt=1|", "a", 7},
        OverrideCase{"TStreamHoldingOnlyAnOverride", "<TStream><IpPort>7</IpPort></TStream>", "",
                     "", 7},
        OverrideCase{"SecondOverrideNamesTheRequestType",
                     "<TStream><IpPort>1</IpPort><IpPort>2</IpPort></TStream>",
                     "TStream=IpPort|IpPort=2|", "", 1},
        OverrideCase{"PortHoldingTheAddressBeforeTheRequestType",
                     "<TStream><IpPort>5<IpAddress>h</IpAddress></IpPort><IpAddress>y</IpAddress>"
                     "<T>t</T></TStream>",
                     "TStream=IpAddress|IpAddress=y|T=t|", "h", 5},
        OverrideCase{"TextAsTheRequestTypeAfterAnOverride",
                     "<TStream><IpAddress>a</IpAddress>text<T/></TStream>",
                     "TStream=#text|TStream=text|", "a", 0},
        OverrideCase{"TStreamInsideAnOverrideWritesNothing",
                     "<TStream><Admin><IpPort>5<TStream><X>x</X></TStream></IpPort><Y>y</Y>"
                     "</Admin></TStream>",
                     "TStream=Admin|Y=y|", "", 5},
        OverrideCase{"InsideElementsThatWriteNothing",
                     "<TStream><Admin><Memo a=\"1\"><Note><IpAddress>a</IpAddress></Note></Memo>"
                     "<Empty><IpPort>4</IpPort></Empty></Admin></TStream>",
                     "TStream=Admin|", "a", 4},
        OverrideCase{"OtherRootHoldingThem",
                     "<Request><IpAddress>a</IpAddress><V>7</V><IpPort>8</IpPort></Request>",
                     "V=7|", "a", 8},
        OverrideCase{"AddressAsTheRoot", "<IpAddress>a<IpPort>3</IpPort>b</IpAddress>", "",
                     "a3b", 0},
        OverrideCase{"EmptyOverrides",
                     "<TStream><Admin><IpAddress/><IpPort></IpPort><IpAddress>b</IpAddress>"
                     "</Admin></TStream>",
                     "TStream=Admin|IpAddress=b|", "", 0},
        OverrideCase{"OverrideTextInPieces",
                     "<TStream><Admin><IpAddress>10.<!--c-->0.0.<![CDATA[5]]></IpAddress>"
                     "<IpPort>9<B>1</B>00</IpPort></Admin></TStream>",
                     "TStream=Admin|", "10.0.0.5", 9100},
        OverrideCase{"OverrideTextWithSpaces",
                     "<TStream><Admin><IpAddress>  10.0.0.1 </IpAddress><IpPort> 9100 </IpPort>"
                     "</Admin></TStream>",
                     "TStream=Admin|", "10.0.0.1", 9100},
        OverrideCase{"NamesMatchExactly",
                     "<TStream><Admin><ipaddress>x</ipaddress><IpAddressX>y</IpAddressX>"
                     "<IpPorts>1</IpPorts><IpAddress>a</IpAddress></Admin></TStream>",
                     "TStream=Admin|ipaddress=x|IpAddressX=y|IpPorts=1|", "a", 0},
        OverrideCase{"PrefixedNamesAreOtherNames",
                     "<TStream xmlns:p=\"urn:p\"><Admin><p:IpAddress>x</p:IpAddress>"
                     "<p:IpPort>1</p:IpPort><IpAddress>a</IpAddress></Admin></TStream>",
                     "TStream=Admin|p:IpAddress=x|p:IpPort=1|", "a", 0},
        OverrideCase{"DefaultNamespace",
                     "<TStream xmlns=\"urn:d\"><Admin><IpAddress>a</IpAddress><IpPort>1</IpPort>"
                     "</Admin></TStream>",
                     "TStream=Admin|", "a", 1}),
    [](const testing::TestParamInfo<OverrideCase>& test) { return test.param.name; });

}  // namespace
