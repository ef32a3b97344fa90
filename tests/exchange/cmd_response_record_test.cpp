// Tests of CmdResponseRecord: codes, texts, rendering and escaping read back through MSXML.
#include "exchange/cmd_response_record.h"

#include <windows.h>
#include <msxml2.h>
#include <wrl/client.h>

#include <string>

#include <gtest/gtest.h>

using Microsoft::WRL::ComPtr;
using quillet::CmdResponseRecord;
using quillet::ReturnCode;

namespace {

// The tables below name codes by their numbers, as hosts and the response documents do.
ReturnCode Code(int number) { return static_cast<ReturnCode>(number); }

// Compares the whole document, so a change to tabs, line ends, element order or the padding of the
// code shows here. The empty text is replaced by the built-in one for 3002, and IpAddress, never
// set, gets no element.
TEST(CmdResponseRecord, RendersBusyRefusalByteForByte) {
  CmdResponseRecord record("T1");
  record.SetReturnCode(Code(3002), "");
  EXPECT_EQ(record.BuildResponse(),
            "<?xml version=\"1.0\"?>\r\n"
            "<RStream>\r\n"
            "\t<CmdResponse>\r\n"
            "\t\t<ResponseOrigin>Client</ResponseOrigin>\r\n"
            "\t\t<VornReturnCode>003002</VornReturnCode>\r\n"
            "\t\t<CmdStatus>Error</CmdStatus>\r\n"
            "\t\t<TextResponse>In Process!</TextResponse>\r\n"
            "\t\t<UserTraceData>T1</UserTraceData>\r\n"
            "\t</CmdResponse>\r\n"
            "</RStream>\r\n");
}

// An untouched record already reports a failure. Empty trace text and an empty IpAddress leave out
// their elements, so four of the six fields are rendered.
TEST(CmdResponseRecord, FreshRecordRendersFourDefaults) {
  EXPECT_EQ(CmdResponseRecord("").BuildResponse(),
            "<?xml version=\"1.0\"?>\r\n<RStream>\r\n\t<CmdResponse>\r\n"
            "\t\t<ResponseOrigin>Client</ResponseOrigin>\r\n"
            "\t\t<VornReturnCode>999999</VornReturnCode>\r\n"
            "\t\t<CmdStatus>Error</CmdStatus>\r\n"
            "\t\t<TextResponse>Unknown Error</TextResponse>\r\n"
            "\t</CmdResponse>\r\n</RStream>\r\n");
}

TEST(CmdResponseRecord, IpAddressComesBeforeTraceText) {
  CmdResponseRecord record("trace");
  record.IpAddress = "10.1.2.3";
  const std::string out = record.BuildResponse();
  const auto ip = out.find("\t\t<IpAddress>10.1.2.3</IpAddress>\r\n");
  const auto trace = out.find("\t\t<UserTraceData>trace</UserTraceData>\r\n");
  // Both must be found before the positions are compared: npos is the largest value, so a missing
  // trace element would pass the order check.
  ASSERT_NE(ip, std::string::npos) << out;
  ASSERT_NE(trace, std::string::npos) << out;
  EXPECT_LT(ip, trace);
}

// One SetReturnCode call per row, optionally after an earlier one; an empty text asks for the
// code's built-in text.
struct ReturnCodeCase {
  const char* name;
  const char* earlierText;  // set by an earlier SetReturnCode, or nullptr
  int code;
  const char* text;
  // Padded with zeros to six digits but never cut: 0 gives 000000 and 1234567 stays whole.
  const char* wantCode;
  const char* wantText;
};

class SetReturnCodeTest : public testing::TestWithParam<ReturnCodeCase> {};

TEST_P(SetReturnCodeTest, SetsCodeAndText) {
  const ReturnCodeCase& c = GetParam();
  CmdResponseRecord record("");
  // Leaves a text other than the default in the record, so the next call shows whether a code
  // without a built-in text keeps it.
  if (c.earlierText) record.SetReturnCode(Code(3050), c.earlierText);
  record.SetReturnCode(Code(c.code), c.text);
  EXPECT_EQ(record.VornReturnCode, c.wantCode);
  EXPECT_EQ(record.TextResponse, c.wantText);
  EXPECT_EQ(record.CmdStatus, "Error") << "SetReturnCode must not touch CmdStatus";
}

// A text passed in beats the built-in one. Codes without a built-in text, such as 3009 and 3055,
// keep what TextResponse holds: Unknown Error in a fresh record, the earlier text otherwise.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetReturnCodeTest,
    testing::Values(
        ReturnCodeCase{"BuiltIn", nullptr, 3002, "", "003002", "In Process!"},
        ReturnCodeCase{"CryptoText", nullptr, 3012, "", "003012",
                       "128 bit CryptoAPI Failed. Requires IE5(or higher) with High Encryption Pack"},
        ReturnCodeCase{"LastTableCode", nullptr, 3054, "", "003054",
                       "Bad Message Packet From Tenvora!"},
        ReturnCodeCase{"OwnTextWins", nullptr, 3011, "Stopped by operator", "003011",
                       "Stopped by operator"},
        ReturnCodeCase{"UnknownKeepsDefault", nullptr, 3009, "", "003009", "Unknown Error"},
        ReturnCodeCase{"UnknownKeepsEarlier", "Bad Mag Card Read.", 3055, "", "003055",
                       "Bad Mag Card Read."},
        ReturnCodeCase{"SevenDigits", nullptr, 1234567, "", "1234567", "Unknown Error"},
        ReturnCodeCase{"Zero", nullptr, 0, "", "000000", "Unknown Error"}),
    [](const testing::TestParamInfo<ReturnCodeCase>& test) { return test.param.name; });

// The status is set before the code, to show that SetReturnCode does not put it back to Error. A
// caller that wants another status must assign it itself.
TEST(CmdResponseRecord, ThreadedStartKeepsSuccessStatus) {
  CmdResponseRecord record("");
  record.CmdStatus = "Success";
  record.SetReturnCode(Code(3014), "");
  EXPECT_EQ(record.CmdStatus, "Success");
  EXPECT_EQ(record.TextResponse, "Threaded Auth Started Expect Response Event.");
}

// Every success the control reports is a SuccessRecord: status "Success", the code, and the
// given text or the code's own, never the fresh record's "Unknown Error".
TEST(SuccessRecord, CarriesSuccessTheCodeAndItsText) {
  const struct {
    int code;
    const char* text;
    const char* digits;
    const char* rendered;
  } cases[] = {
      {0, "2 Server(s) Active.", "000000", "2 Server(s) Active."},
      {0, "", "000000", ""},
      {3014, "", "003014", "Threaded Auth Started Expect Response Event."},
      {3014, "own", "003014", "own"},
  };
  for (const auto& c : cases) {
    const CmdResponseRecord record = quillet::SuccessRecord(Code(c.code), "T", c.text);
    EXPECT_EQ(record.CmdStatus, "Success") << c.code << " " << c.text;
    EXPECT_EQ(record.VornReturnCode, c.digits) << c.code << " " << c.text;
    EXPECT_EQ(record.TextResponse, c.rendered) << c.code << " " << c.text;
    EXPECT_EQ(record.UserTraceData, "T") << c.code << " " << c.text;
    EXPECT_EQ(record.ResponseOrigin, "Client") << c.code << " " << c.text;
  }
  EXPECT_EQ(quillet::SuccessRecord(ReturnCode::kSuccess, "", "Reset Successful.").BuildResponse(),
            "<?xml version=\"1.0\"?>\r\n<RStream>\r\n\t<CmdResponse>\r\n"
            "\t\t<ResponseOrigin>Client</ResponseOrigin>\r\n"
            "\t\t<VornReturnCode>000000</VornReturnCode>\r\n"
            "\t\t<CmdStatus>Success</CmdStatus>\r\n"
            "\t\t<TextResponse>Reset Successful.</TextResponse>\r\n"
            "\t</CmdResponse>\r\n</RStream>\r\n");
}

// Each field gets a value that differs from its default and from the record assigned over, so a
// field left out of either operation shows up.
TEST(CmdResponseRecord, CopyAndAssignmentCarryAllSixFields) {
  CmdResponseRecord original("trace");
  original.ResponseOrigin = "Origin";
  original.VornReturnCode = "123456";
  original.CmdStatus = "Success";
  original.TextResponse = "Text";
  original.IpAddress = "1.2.3.4";

  CmdResponseRecord copy(original);
  CmdResponseRecord assigned("other");
  assigned = original;
  for (const CmdResponseRecord* r : {&copy, &assigned}) {
    EXPECT_EQ(r->ResponseOrigin, "Origin");
    EXPECT_EQ(r->VornReturnCode, "123456");
    EXPECT_EQ(r->CmdStatus, "Success");
    EXPECT_EQ(r->TextResponse, "Text");
    EXPECT_EQ(r->IpAddress, "1.2.3.4");
    EXPECT_EQ(r->UserTraceData, "trace");
    EXPECT_EQ(r->BuildResponse(), original.BuildResponse());
  }
}

// Parses the document with the platform's MSXML and returns the text of the first element of
// the given name, or a message saying what went wrong.
std::string ReadBackThroughMsxml(const std::string& xml, const wchar_t* element) {
  CLSID clsid;
  // Failures come back as text in angle brackets, so the caller's comparison prints the step that
  // went wrong.
  if (FAILED(CLSIDFromProgID(L"MSXML2.DOMDocument", &clsid))) return "<no MSXML2.DOMDocument>";
  ComPtr<IXMLDOMDocument> doc;
  // The calling thread must have COM initialised; this function does not do that itself.
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                              reinterpret_cast<void**>(doc.GetAddressOf()))))
    return "<CoCreateInstance failed>";
  // Widens byte by byte, which is right only for ASCII, as is the narrowing at the end; the
  // strings tested here are ASCII.
  std::wstring wide(xml.begin(), xml.end());
  BSTR text = SysAllocString(wide.c_str());
  VARIANT_BOOL ok = VARIANT_FALSE;
  HRESULT hr = doc->loadXML(text, &ok);
  // loadXML does not take over the string. Freeing it before the result is checked keeps the early
  // return from leaking it.
  SysFreeString(text);
  // Malformed XML gives S_FALSE, which FAILED does not catch, so ok has to be tested as well.
  if (FAILED(hr) || ok != VARIANT_TRUE) return "<loadXML failed>";
  BSTR tag = SysAllocString(element);
  ComPtr<IXMLDOMNodeList> nodes;
  hr = doc->getElementsByTagName(tag, &nodes);
  SysFreeString(tag);
  ComPtr<IXMLDOMNode> node;
  // The order matters: nodes may be null if the search failed. An item that does not exist gives
  // S_FALSE and a null node, hence the last test.
  if (FAILED(hr) || FAILED(nodes->get_item(0, &node)) || !node) return "<element missing>";
  BSTR value = nullptr;
  if (FAILED(node->get_text(&value))) return "<get_text failed>";
  // A null BSTR means an empty string, but a wstring must not be built from a null pointer.
  std::wstring wvalue(value ? value : L"");
  SysFreeString(value);
  return std::string(wvalue.begin(), wvalue.end());
}

TEST(CmdResponseRecord, EscapedFieldsRoundTripThroughMsxml) {
  // The fourth string already holds an entity, whose ampersand must be escaped again to come back
  // unchanged. The last would otherwise be read as a nested start tag.
  const char* traces[] = {"a<b", "fish & chips", "x>y", "&amp;<&>", "<UserTraceData>"};
  for (const char* trace : traces) {
    CmdResponseRecord record(trace);
    record.TextResponse = std::string("text ") + trace;
    const std::string xml = record.BuildResponse();
    // Looks for the raw trace as the full content of an element, which covers UserTraceData. It
    // also demands that a greater-than sign is escaped; the read-back alone would not notice,
    // since XML allows it bare in text.
    EXPECT_EQ(xml.find(std::string(">") + trace + "<"), std::string::npos)
        << "unescaped in " << xml;
    EXPECT_EQ(ReadBackThroughMsxml(xml, L"UserTraceData"), trace);
    // The prefix makes this field differ from the trace, so a mix-up of the two elements would
    // show.
    EXPECT_EQ(ReadBackThroughMsxml(xml, L"TextResponse"), std::string("text ") + trace);
  }
}

}  // namespace
