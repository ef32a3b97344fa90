// Tests of XmlDocument::GetXmlWithValue: the written form of SetValue and GetXml in one walk,
// against the two done one after the other on a document of the same text.
#include "xml/xml_document.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using quillet::XmlDocument;

struct WithValueCase {
  const char* name;
  const char* in;
  const char* parent;
  const char* element;
  const char* value;
  const char* want;  // without the declaration; nullptr where the parent is not found
};

class GetXmlWithValueTest : public testing::TestWithParam<WithValueCase> {};

TEST_P(GetXmlWithValueTest, WritesWhatSetValueAndGetXmlWrite) {
  const WithValueCase& c = GetParam();
  XmlDocument edited;
  ASSERT_TRUE(edited.Load(c.in)) << edited.GetErrorText();
  const bool set = edited.SetValue(c.parent, c.element, c.value);
  std::string afterEdit;
  ASSERT_TRUE(edited.GetXml(afterEdit)) << edited.GetErrorText();

  XmlDocument document;
  ASSERT_TRUE(document.Load(c.in)) << document.GetErrorText();
  std::string before;
  ASSERT_TRUE(document.GetXml(before)) << document.GetErrorText();
  std::string out = "untouched";
  const bool written = document.GetXmlWithValue(c.parent, c.element, c.value, out);
  EXPECT_EQ(written, set) << "SetValue said " << set;
  if (c.want == nullptr) {
    EXPECT_FALSE(written);
    EXPECT_EQ(document.GetErrorText(), "Parent NOT found!");
    EXPECT_EQ(out, "untouched") << "out is left alone on false";
  } else {
    EXPECT_EQ(out, "<?xml version=\"1.0\"?>" + std::string(c.want));
    EXPECT_EQ(out, afterEdit) << "SetValue then GetXml";
  }
  std::string after;
  ASSERT_TRUE(document.GetXml(after)) << document.GetErrorText();
  EXPECT_EQ(after, before) << "the document itself is not changed";
}

INSTANTIATE_TEST_SUITE_P(
    Replies, GetXmlWithValueTest,
    testing::Values(
        WithValueCase{"AddedLast", "<RStream><CmdResponse><A>1</A></CmdResponse></RStream>",
                      "CmdResponse", "UserTraceData", "T1",
                      "\r\n<RStream>\r\n\t<CmdResponse>\r\n\t\t<A>1</A>"
                      "\r\n\t\t<UserTraceData>T1</UserTraceData>\r\n\t</CmdResponse>"
                      "\r\n</RStream>\r\n"},
        WithValueCase{"ParentEmpty", "<RStream><CmdResponse/></RStream>", "CmdResponse",
                      "UserTraceData", "",
                      "\r\n<RStream>\r\n\t<CmdResponse>\r\n\t\t<UserTraceData></UserTraceData>"
                      "\r\n\t</CmdResponse>\r\n</RStream>\r\n"},
        WithValueCase{"OldOneMovedToTheEnd",
                      "<RStream><CmdResponse><UserTraceData>old</UserTraceData><A>1</A>"
                      "</CmdResponse></RStream>",
                      "CmdResponse", "UserTraceData", "new",
                      "\r\n<RStream>\r\n\t<CmdResponse>\r\n\t\t<A>1</A>"
                      "\r\n\t\t<UserTraceData>new</UserTraceData>\r\n\t</CmdResponse>"
                      "\r\n</RStream>\r\n"},
        WithValueCase{"OldOneTheOnlyChild",
                      "<RStream><CmdResponse><UserTraceData>old</UserTraceData></CmdResponse>"
                      "</RStream>",
                      "CmdResponse", "UserTraceData", "new",
                      "\r\n<RStream>\r\n\t<CmdResponse>\r\n\t\t<UserTraceData>new</UserTraceData>"
                      "\r\n\t</CmdResponse>\r\n</RStream>\r\n"},
        WithValueCase{"TextFirstOnceTheOldOneIsGone",
                      "<RStream><CmdResponse><UserTraceData>old</UserTraceData>t<A/>"
                      "</CmdResponse></RStream>",
                      "CmdResponse", "UserTraceData", "v",
                      "\r\n<RStream>\r\n\t<CmdResponse>t\r\n\t\t<A></A>"
                      "\r\n\t\t<UserTraceData>v</UserTraceData></CmdResponse>\r\n</RStream>\r\n"},
        WithValueCase{"OldOneElsewhereLeavesItsParentEmpty",
                      "<RStream><X><UserTraceData>old</UserTraceData></X><CmdResponse><A>1</A>"
                      "</CmdResponse></RStream>",
                      "CmdResponse", "UserTraceData", "v",
                      "\r\n<RStream>\r\n\t<X></X>\r\n\t<CmdResponse>\r\n\t\t<A>1</A>"
                      "\r\n\t\t<UserTraceData>v</UserTraceData>\r\n\t</CmdResponse>"
                      "\r\n</RStream>\r\n"},
        WithValueCase{"OldOneDeeperAfterTheParent",
                      "<RStream><CmdResponse><A><B><UserTraceData>o</UserTraceData></B></A>"
                      "</CmdResponse><UserTraceData>second</UserTraceData></RStream>",
                      "CmdResponse", "UserTraceData", "v",
                      "\r\n<RStream>\r\n\t<CmdResponse>\r\n\t\t<A>\r\n\t\t\t<B></B>\r\n\t\t</A>"
                      "\r\n\t\t<UserTraceData>v</UserTraceData>\r\n\t</CmdResponse>"
                      "\r\n\t<UserTraceData>second</UserTraceData>\r\n</RStream>\r\n"},
        WithValueCase{"FirstParentOfSeveral",
                      "<RStream><CmdResponse><CmdResponse/></CmdResponse><CmdResponse/></RStream>",
                      "CmdResponse", "UserTraceData", "v",
                      "\r\n<RStream>\r\n\t<CmdResponse>\r\n\t\t<CmdResponse></CmdResponse>"
                      "\r\n\t\t<UserTraceData>v</UserTraceData>\r\n\t</CmdResponse>"
                      "\r\n\t<CmdResponse></CmdResponse>\r\n</RStream>\r\n"},
        WithValueCase{"ParentInsideTheOldOneGoesWithIt",
                      "<RStream><UserTraceData><CmdResponse/></UserTraceData><CmdResponse>"
                      "<A/></CmdResponse></RStream>",
                      "CmdResponse", "UserTraceData", "v",
                      "\r\n<RStream>\r\n\t<CmdResponse>\r\n\t\t<A></A>"
                      "\r\n\t\t<UserTraceData>v</UserTraceData>\r\n\t</CmdResponse>"
                      "\r\n</RStream>\r\n"},
        WithValueCase{"OnlyParentInsideTheOldOne",
                      "<RStream><UserTraceData><CmdResponse/></UserTraceData></RStream>",
                      "CmdResponse", "UserTraceData", "v", nullptr},
        WithValueCase{"NoParent", "<RStream><Other/></RStream>", "CmdResponse", "UserTraceData",
                      "v", nullptr},
        WithValueCase{"OldOneIsTheRoot", "<UserTraceData><CmdResponse/></UserTraceData>",
                      "CmdResponse", "UserTraceData", "v", nullptr},
        WithValueCase{"SameNameForBoth", "<A><A>1</A><A>2</A></A>", "A", "A", "v", nullptr},
        WithValueCase{"SameNameForBothBelowARoot", "<R><A>1</A><A>2</A></R>", "A", "A", "v",
                      "\r\n<R>\r\n\t<A>2\r\n\t\t<A>v</A></A>\r\n</R>\r\n"},
        WithValueCase{"ValueEscapedAndEightBit",
                      "<RStream><CmdResponse>x</CmdResponse></RStream>", "CmdResponse",
                      "UserTraceData", "a&b<c> caf\xE9",
                      "\r\n<RStream>\r\n\t<CmdResponse>x"
                      "\r\n\t\t<UserTraceData>a&amp;b&lt;c&gt; caf\xE9</UserTraceData>"
                      "</CmdResponse>\r\n</RStream>\r\n"},
        WithValueCase{"SilentNodesAround",
                      "<!--a--><RStream><CmdResponse><!--c--><?pi x?><![CDATA[d]]>"
                      "</CmdResponse></RStream><!--z-->",
                      "CmdResponse", "UserTraceData", "v",
                      "\r\n<RStream>\r\n\t<CmdResponse>\r\n\t\t<UserTraceData>v</UserTraceData>"
                      "\r\n\t</CmdResponse>\r\n</RStream>\r\n"},
        WithValueCase{"PrefixedNamesAreOtherNames",
                      "<RStream xmlns:p=\"urn:p\"><p:CmdResponse><p:UserTraceData>o"
                      "</p:UserTraceData></p:CmdResponse><CmdResponse/></RStream>",
                      "CmdResponse", "UserTraceData", "v",
                      "\r\n<RStream>\r\n\t<p:CmdResponse>\r\n\t\t<p:UserTraceData>o"
                      "</p:UserTraceData>\r\n\t</p:CmdResponse>\r\n\t<CmdResponse>"
                      "\r\n\t\t<UserTraceData>v</UserTraceData>\r\n\t</CmdResponse>"
                      "\r\n</RStream>\r\n"}),
    [](const testing::TestParamInfo<WithValueCase>& test) { return test.param.name; });

}  // namespace
