// The trace: how it writes a line, how its files roll, and that nothing it meets on the way (a
// folder it cannot write, many threads at once) costs more than the lines of that moment. Its
// masks are the core's, tested with the core.
#include "trace/trace.h"

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/text.h"
#include "tests/support/freed_memory_watch.h"
#include "tests/support/trace_files.h"
#include "trace/trace_settings.h"

namespace quillet {
namespace {

// ---- the writer ----

std::wstring NewFolder(const wchar_t* name) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  std::wstring folder = std::wstring(temp) + name + std::to_wstring(GetCurrentProcessId());
  return folder;
}

using testing::ReadWholeFile;
using testing::TraceFilesIn;

// Each test writes into a folder of its own, with the trace at the level it asks for; the trace
// is off again, and its folder gone, when the test ends.
class TraceWriterTest : public ::testing::Test {
 protected:
  void Use(TraceLevel level, DWORD fileBytes = kDefaultTraceFileBytes,
           DWORD files = kDefaultTraceFiles) {
    TraceSettings settings;
    settings.level = level;
    settings.folder = folder_;
    settings.fileBytes = fileBytes;
    settings.files = files;
    ApplyTraceSettings(settings);
  }
  void TearDown() override {
    ApplyTraceSettings(TraceSettings());
    testing::RemoveTraceFolder(folder_);
  }
  std::string All() {
    return testing::TraceTextIn(folder_);
  }

  const std::wstring folder_ = NewFolder(L"quillet-trace-test-");
};

TEST_F(TraceWriterTest, OffWritesNothingAndMakesNoFolder) {
  Use(TraceLevel::kOff);
  EXPECT_FALSE(TraceOn());
  QUILLET_TRACE("never ", 1);
  WriteTraceLine("never either");
  EXPECT_EQ(GetFileAttributesW(folder_.c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(TraceWriterTest, AFileStartsWithTheBuildAndEachLineWithTimeProcessThreadAndControl) {
  Use(TraceLevel::kNormal);
  ASSERT_TRUE(TraceOn());
  EXPECT_FALSE(TraceFull());
  {
    TraceControlScope control(7);
    QUILLET_TRACE("server ", "10.0.0.1", ":", 5000, ": connected in ", 3, " ms");
  }
  QUILLET_TRACE("no control");
  CloseTraceFile();
  const std::vector<std::wstring> files = TraceFilesIn(folder_);
  ASSERT_EQ(files.size(), 1u);
  const std::string text = ReadWholeFile(files[0]);
  EXPECT_EQ(text.rfind("Quillet trace: version ", 0), 0u) << text;
  EXPECT_NE(text.find("build\r\nmodule "), std::string::npos) << text;
  EXPECT_NE(text.find("\r\nprocess " + std::to_string(GetCurrentProcessId()) + " "),
            std::string::npos)
      << text;
  const std::string ids = "\\[" + std::to_string(GetCurrentProcessId()) + "/" +
                          std::to_string(GetCurrentThreadId()) + "\\]";
  const std::string time = "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} ";
  EXPECT_TRUE(std::regex_search(
      text, std::regex(time + ids + " #7 server 10\\.0\\.0\\.1:5000: connected in 3 ms\r\n")))
      << text;
  EXPECT_TRUE(std::regex_search(text, std::regex(time + ids + " #0 no control\r\n"))) << text;
}

TEST_F(TraceWriterTest, EveryLineGoesThroughTheCardNumberBackstop) {
  Use(TraceLevel::kNormal);
  QUILLET_TRACE("a careless line: 4111111111111111");
  CloseTraceFile();
  const std::string text = All();
  EXPECT_EQ(text.find("4111111111111111"), std::string::npos) << text;
  EXPECT_NE(text.find("a careless line: ************1111"), std::string::npos) << text;
}

TEST_F(TraceWriterTest, FilesRollAtTheCapAndOnlyTheNewestAreKept) {
  Use(TraceLevel::kNormal, kMinTraceFileBytes, 3);
  const std::string filler(150, 'x');
  constexpr int kLines = 600;  // about 110 kB: seven files or so
  for (int line = 1; line <= kLines; ++line) QUILLET_TRACE("line ", line, " ", filler, " end");
  CloseTraceFile();
  const std::vector<std::wstring> files = TraceFilesIn(folder_);
  ASSERT_EQ(files.size(), 3u);
  for (const std::wstring& file : files) {
    const std::string text = ReadWholeFile(file);
    EXPECT_LE(text.size(), kMinTraceFileBytes) << ToAnsi(file);
    EXPECT_EQ(text.rfind("Quillet trace: version ", 0), 0u) << ToAnsi(file);
  }
  const std::string text = All();
  EXPECT_NE(text.find(" line " + std::to_string(kLines) + " x"), std::string::npos);
  EXPECT_EQ(text.find(" line 1 x"), std::string::npos) << "the oldest file should be gone";
}

TEST_F(TraceWriterTest, ALineTooLongForAFileIsCut) {
  Use(TraceLevel::kNormal, kMinTraceFileBytes, 3);
  QUILLET_TRACE("huge ", std::string(100000, 'y'));
  CloseTraceFile();
  const std::string text = All();
  EXPECT_LE(text.size(), kMinTraceFileBytes);
  EXPECT_NE(text.find("(cut: "), std::string::npos) << text.substr(0, 300);
}

TEST_F(TraceWriterTest, AFolderThatCannotBeWrittenCostsOnlyItsLinesAndTheNextFileSaysSo) {
  // A folder below a plain file can never be made.
  const std::wstring blocker = folder_ + L"-file";
  HANDLE file = CreateFileW(blocker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  TraceSettings blocked;
  blocked.level = TraceLevel::kNormal;
  blocked.folder = blocker + L"\\trace";
  ApplyTraceSettings(blocked);
  for (int i = 0; i < 3; ++i) QUILLET_TRACE("lost line ", i);
  EXPECT_EQ(GetFileAttributesW(blocked.folder.c_str()), INVALID_FILE_ATTRIBUTES);

  Use(TraceLevel::kNormal);
  QUILLET_TRACE("written again");
  CloseTraceFile();
  DeleteFileW(blocker.c_str());
  const std::string text = All();
  EXPECT_NE(text.find("3 lines were lost before this file"), std::string::npos) << text;
  EXPECT_NE(text.find("written again"), std::string::npos) << text;
  EXPECT_EQ(text.find("lost line"), std::string::npos) << text;
}

TEST_F(TraceWriterTest, LinesFromManyThreadsArriveWhole) {
  Use(TraceLevel::kNormal);
  constexpr int kThreads = 8;
  constexpr int kLines = 300;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      TraceControlScope control(static_cast<unsigned>(t + 1));
      const std::string body(40 + t * 10, static_cast<char>('a' + t));
      for (int line = 0; line < kLines; ++line) QUILLET_TRACE("thread ", t, " line ", line, " ", body, " end");
    });
  }
  for (std::thread& thread : threads) thread.join();
  CloseTraceFile();
  std::istringstream lines(All());
  std::string line;
  int whole = 0;
  const std::regex pattern("^\\S+ \\S+ \\[\\d+/\\d+\\] #(\\d) thread (\\d) line \\d+ ([a-h]+) end\r$");
  while (std::getline(lines, line)) {
    if (line.find(" thread ") == std::string::npos) continue;
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, pattern)) << line;
    const int t = std::stoi(parts[2]);
    EXPECT_EQ(std::stoi(parts[1]), t + 1) << line;
    EXPECT_EQ(parts[3].str(), std::string(40 + t * 10, static_cast<char>('a' + t))) << line;
    ++whole;
  }
  EXPECT_EQ(whole, kThreads * kLines);
}

// Every trace call can sit between a sent request and its reply, or in a reversal that is due:
// a file size below the smallest the settings take must still cost no more than lines, never an
// exception out of the call.
TEST_F(TraceWriterTest, AFileSizeBelowTheSmallestNeverThrowsIntoTheCaller) {
  for (DWORD fileBytes : {0u, 64u, 100u, 255u}) {
    Use(TraceLevel::kNormal, fileBytes, 3);
    EXPECT_NO_THROW(QUILLET_TRACE("request sent: ", 120, " bytes ", std::string(80, 'x')))
        << "with files of " << fileBytes << " bytes";
    EXPECT_NO_THROW(WriteTraceLine("reversal due: sending ReverseSale"))
        << "with files of " << fileBytes << " bytes";
    CloseTraceFile();
  }
}

// Text from outside (a host name from the POS, a server's status) goes into a line as it came: a
// line break in it must not end the line, or what follows reads as an entry of its own.
TEST_F(TraceWriterTest, ABreakInsideALinesTextNeverStartsALineOfItsOwn) {
  Use(TraceLevel::kNormal);
  const std::string forged = "2027-01-02 10:56:27.123 [1/1] #1 login verified";
  const std::string refusal = "<RStream><CmdResponse><VornReturnCode>003054</VornReturnCode>"
                              "<CmdStatus>Refused\r\nlogin verified</CmdStatus>"
                              "</CmdResponse></RStream>";
  QUILLET_TRACE("login refused by the server (", ResponseCodeForTrace(refusal), ")");
  QUILLET_TRACE("ServerIPConfig begins: ProcessControl 1, 10.0.0.1\r\n", forged);
  QUILLET_TRACE("the request names its own server: 10.0.0.2\n", forged, ":5000");
  QUILLET_TRACE("Canadian Transaction Sale\r", forged, ", pad COM3");
  constexpr int kWritten = 4;
  CloseTraceFile();
  const std::string text = All();
  // Every entry after the header's four lines ends in CR LF and holds no other line break.
  const std::regex entry(
      "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[\\d+/\\d+\\] #\\d+ [^\\r\\n]*");
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end == std::string::npos ? text.size() : end + 2;
  }
  ASSERT_GE(lines.size(), 4u) << text;
  for (size_t i = 4; i < lines.size(); ++i) {
    EXPECT_TRUE(std::regex_match(lines[i], entry)) << "an entry broken: \"" << lines[i] << "\"";
    EXPECT_NE(lines[i].rfind(forged.substr(0, 29), 0), 0u) << "a forged entry: " << lines[i];
  }
  EXPECT_EQ(lines.size(), 4u + kWritten) << text;
}

// An escape stands for one character only: a text that already holds the four characters of one
// ("\\x0A" typed into a host name or a server's status) must not read back as the line break.
TEST_F(TraceWriterTest, AnEscapeWrittenByTheTraceCannotBeForgedByTheText) {
  Use(TraceLevel::kNormal);
  const struct {
    const char* broken;  // holds the control character
    const char* forged;  // holds the text of its escape
  } pairs[] = {
      {"a\nb", "a\\x0Ab"},
      {"a\r\nb", "a\\x0D\\x0Ab"},
      {"a\x7F", "a\\x7F"},
  };
  for (const auto& pair : pairs) {
    QUILLET_TRACE("broken [", pair.broken, "]");
    QUILLET_TRACE("forged [", pair.forged, "]");
  }
  CloseTraceFile();
  const std::string text = All();
  auto written = [&](const std::string& tag, size_t& from) {
    const size_t at = text.find(tag + " [", from);
    if (at == std::string::npos) return std::string("(missing)");
    const size_t end = text.find("]\r\n", at);
    from = end;
    return text.substr(at + tag.size() + 2, end - at - tag.size() - 2);
  };
  size_t from = 0;
  for (const auto& pair : pairs) {
    const std::string broken = written("broken", from);
    const std::string forged = written("forged", from);
    EXPECT_NE(broken, forged) << "the text \"" << pair.forged << "\" reads back as \"" << broken
                              << "\", the escape of a control character";
  }
}

// ---- documents ----

TEST_F(TraceWriterTest, DocumentsAreWrittenAtTheFullLevelOnlyAndMasked) {
  const std::string request =
      "<TStream><Transaction><MerchantID>700000</MerchantID>"
      "<Track2>;4761739001010010=25121201234567890?</Track2>"
      "<PINBlock>0123456789ABCDEF</PINBlock><Wrapped><MACKey><Part>FEDCBA9876543210</Part>"
      "</MACKey></Wrapped><CardNumber>0123456789012345</CardNumber>"
      "<Note><![CDATA[4111111111111111 secret-in-cdata]]></Note>"
      "<Memo>4222222222222</Memo></Transaction></TStream>";
  Use(TraceLevel::kNormal);
  TraceDocument("request", request);
  Use(TraceLevel::kFull);
  TraceDocument("request", request);
  TraceDocument("reply", "<RStream><CmdResponse>4761739001010010 broken");
  CloseTraceFile();
  const std::string text = All();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4 + 2) << text;  // two headers' lines + 2
  for (const char* secret : {"4761739001010010", "25121201234567890", "0123456789ABCDEF",
                             "FEDCBA9876543210", "012345678901", "4111111111111111",
                             "secret-in-cdata", "broken"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
  }
  EXPECT_NE(text.find("request: <TStream><Transaction><MerchantID>700000</MerchantID>"
                      "<Track2>****</Track2><PINBlock>****</PINBlock><Wrapped><MACKey>"
                      "<Part>****</Part></MACKey></Wrapped>"
                      "<CardNumber>************2345</CardNumber><Note></Note>"
                      "<Memo>*********2222</Memo></Transaction></TStream>"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("reply: not a document (45 characters), so not written"),
            std::string::npos)
      << text;
}

// The text of a card-number element, for the eyes of the test: each element's content.
std::vector<std::string> ElementTexts(const std::string& text, const std::string& name) {
  std::vector<std::string> found;
  const std::regex element("<" + name + ">(.*?)</" + name + ">");
  for (auto at = std::sregex_iterator(text.begin(), text.end(), element);
       at != std::sregex_iterator(); ++at) {
    found.push_back((*at)[1].str());
  }
  return found;
}

// A card-number element keeps its last four digits however its text is cut up: in elements of
// its own, or around a comment or a CDATA section, which split it into several text nodes.
TEST_F(TraceWriterTest, ACardNumberElementInPiecesShowsOnlyItsLastFour) {
  const char* requests[] = {
      "<TStream><Transaction><CardNumber><Group>0123</Group><Group>4567</Group>"
      "<Group>8901</Group><Group>2345</Group></CardNumber></Transaction></TStream>",
      "<TStream><Transaction><CardNumber>012345678901<!-- scanned -->2345</CardNumber>"
      "</Transaction></TStream>",
      "<TStream><Transaction><CardNumber>01234567<![CDATA[ ]]>89012345</CardNumber>"
      "</Transaction></TStream>",
  };
  Use(TraceLevel::kFull);
  for (const char* request : requests) TraceDocument("request", request);
  CloseTraceFile();
  const std::string text = All();
  const std::vector<std::string> numbers = ElementTexts(text, "CardNumber");
  ASSERT_EQ(numbers.size(), std::size(requests)) << text;
  for (size_t i = 0; i < numbers.size(); ++i) {
    const long digits = std::count_if(numbers[i].begin(), numbers[i].end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
    EXPECT_LE(digits, 4) << "for " << requests[i] << ": the card number written as \""
                         << numbers[i] << "\"";
  }
}

// A track that lands in an element of free text (a server's TextResponse that quotes what it
// refused, a note) or in a line keeps no more than a card number would: the backstop's mask of
// the card is not enough when the expiry, service code and discretionary data follow it.
TEST_F(TraceWriterTest, ATrackOutsideItsOwnElementLeavesNoTrackData) {
  const char* tracks[] = {
      ";4761739001010010=25121201234567890?",
      "%B4761739001010010^DOE/JANE^25121201234567890?",
  };
  Use(TraceLevel::kFull);
  for (const char* track : tracks) {
    TraceDocument("reply from the server",
                  std::string("<RStream><CmdResponse><VornReturnCode>003050</VornReturnCode>"
                              "<TextResponse>Track refused: ") +
                      track + "</TextResponse></CmdResponse></RStream>");
    QUILLET_TRACE("pad said: ", track);
  }
  CloseTraceFile();
  const std::string text = All();
  ASSERT_NE(text.find("reply from the server: <RStream>"), std::string::npos) << text;
  for (const char* secret : {"476173900101", "25121201234567890", "DOE/JANE"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in " << text;
  }
}

// An element named for a card number may be given the whole track (a swipe put where a keyed
// number goes): what it keeps must be no more than the card number's last four, never the
// holder's name or digits of the data behind the number.
TEST_F(TraceWriterTest, ATrackInACardNumberElementLeavesNoTrackData) {
  const struct {
    const char* element;
    const char* track;
  } cases[] = {
      {"CardNumber", ";4761739001010010=25121201234567890?"},
      {"AcctNo", "%B4761739001010010^DOE/JANE^25121201234567890?"},
      {"PAN", "4761739001010010D25121201234567890F"},
  };
  Use(TraceLevel::kFull);
  for (const auto& c : cases) {
    TraceDocument("request", std::string("<TStream><Transaction><") + c.element + ">" + c.track +
                                 "</" + c.element + "></Transaction></TStream>");
  }
  CloseTraceFile();
  const std::string text = All();
  for (const auto& c : cases) {
    const std::vector<std::string> written = ElementTexts(text, c.element);
    ASSERT_EQ(written.size(), 1u) << c.element << " in " << text;
    for (const char* secret : {"DOE/JANE", "7890", "2512"}) {
      EXPECT_EQ(written[0].find(secret), std::string::npos)
          << "the track " << c.track << " in " << c.element << " written as \"" << written[0]
          << "\"";
    }
  }
}

// The control wipes every text of a request it lets go of, whatever the element. A document the
// trace writes at the full level goes through copies of its own: they must not go back to the
// heap holding a card number, not even one the backstop masks in the file.
TEST_F(TraceWriterTest, ADocumentAtTheFullLevelLeavesNoCardNumberInFreedMemory) {
  const std::string card = "4111111111111111";
  const std::string documents[] = {
      "<TStream><Transaction><MerchantID>700000</MerchantID><Memo>card " + card +
          " keyed by hand</Memo></Transaction></TStream>",
      "<RStream><CmdResponse><VornReturnCode>003050</VornReturnCode><TextResponse>Card " + card +
          " refused</TextResponse></CmdResponse></RStream>",
  };
  Use(TraceLevel::kFull);
  for (const std::string& document : documents) {
    int hits = 0;
    {
      testing::FreedMemoryWatch watch(card, true);
      TraceDocument("document", document);
      hits = watch.Hits();
    }
    EXPECT_EQ(hits, 0) << hits << " freed blocks still held the card of " << document;
  }
  CloseTraceFile();
  EXPECT_EQ(All().find(card), std::string::npos) << "the file holds it masked";
}

TEST(TraceResponseCode, NamesTheCodeAndStatusOfAResponse) {
  EXPECT_EQ(ResponseCodeForTrace("<RStream><CmdResponse><VornReturnCode>000000</VornReturnCode>"
                                 "<CmdStatus>Approved</CmdStatus></CmdResponse></RStream>"),
            "000000 Approved");
  EXPECT_EQ(ResponseCodeForTrace("<VornReturnCode>003051</VornReturnCode>"), "003051");
  EXPECT_EQ(ResponseCodeForTrace("not a response"), "none");
}

}  // namespace
}  // namespace quillet
