// Tests that neither XML reader accepts a document type declaration, so no entity is expanded
// and no file named by a request is ever read.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xml/request_inspector.h"
#include "xml/xml_document.h"

namespace {

using quillet::RequestInspector;
using quillet::XmlDocument;

// Gives the same requests, each with a document type declaration, to XmlDocument and to
// RequestInspector, and expects both to refuse them with the same message and the declaration's
// line number. LocalFile puts a real file on disk for the external cases to name, so a refusal
// cannot be put down to a missing file.
constexpr char kMarker[] = "LOCAL-FILE-CONTENT-7351";

// A file in the temporary folder holding kMarker, removed at the end of the test.
class LocalFile {
 public:
  LocalFile() {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    // The process id keeps test processes running at the same time from sharing, and deleting, one
    // file.
    path_ = std::string(folder) + "xml_hostile_" + std::to_string(GetCurrentProcessId()) + ".txt";
    if (FILE* f = std::fopen(path_.c_str(), "wb")) {
      std::fputs(kMarker, f);
      std::fclose(f);
    }
  }
  ~LocalFile() { DeleteFileA(path_.c_str()); }
  std::string Url() const {
    std::string url = "file:///" + path_;
    for (char& c : url)
      if (c == '\\') c = '/';
    return url;
  }

 private:
  std::string path_;
};

struct HostileCase {
  const char* name;
  std::string xml;
  int line;  // of the declaration
};

std::vector<HostileCase> HostileCases(const LocalFile& file) {
  const std::string body = "<TStream><Admin><IpAddress>10.9.9.9</IpAddress><Memo>&x;</Memo>"
                           "</Admin></TStream>";
  return {
      {"InternalEntityExpansion",
       "<?xml version=\"1.0\"?>\n<!DOCTYPE TStream [<!ENTITY a \"aaaaaaaaaa\">"
       "<!ENTITY x \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>\n" + body,
       2},
      {"ExternalEntityToLocalFile",
       "<!DOCTYPE TStream [<!ENTITY x SYSTEM \"" + file.Url() + "\">]>" + body, 1},
      {"ExternalSubset",
       "<?xml version=\"1.0\"?>\r\n<!-- one -->\r\n<!DOCTYPE TStream SYSTEM \"" + file.Url() +
           "\">\r\n" + body,
       3},
      {"LoneCarriageReturnsCount",
       "<?xml version=\"1.0\"?>\r<!-- one -->\r\n\n<!DOCTYPE TStream [<!ENTITY x \"y\">]>" + body,
       4},
  };
}

std::string DtdRefusal(int line) {
  return "XML Parse Error at line#:" + std::to_string(line) + "\r\nDTD is prohibited.";
}

TEST(HostileInput, XmlDocumentRefusesADocumentTypeDeclaration) {
  const LocalFile file;
  for (const HostileCase& c : HostileCases(file)) {
    XmlDocument doc;
    EXPECT_FALSE(doc.Load(c.xml)) << c.name;
    EXPECT_EQ(doc.GetErrorText(), DtdRefusal(c.line)) << c.name;
    std::string out;
    // After a refused load the document can still be written out, and holds nothing but the XML
    // declaration.
    ASSERT_TRUE(doc.GetXml(out)) << c.name << ": " << doc.GetErrorText();
    EXPECT_EQ(out, "<?xml version=\"1.0\"?>\r\n") << c.name;
  }
}

TEST(HostileInput, RequestInspectorRefusesADocumentTypeDeclaration) {
  const LocalFile file;
  for (const HostileCase& c : HostileCases(file)) {
    // Each case needs a new inspector, because Inspect appends to flatRequest.
    RequestInspector inspector;
    inspector.xmlCommand = c.xml;
    EXPECT_FALSE(inspector.Inspect()) << c.name;
    EXPECT_EQ(inspector.GetErrorText(), DtdRefusal(c.line)) << c.name;
    EXPECT_EQ(inspector.flatRequest, "") << c.name;
    EXPECT_EQ(inspector.ipAddress, "") << c.name << ": overrides are not read";
  }
}

}  // namespace
