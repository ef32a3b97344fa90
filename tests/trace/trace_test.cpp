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

std::vector<std::wstring> TraceFiles(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((folder + L"\\Quillet-*.log").c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(folder + L"\\" + data.cFileName);
  } while (FindNextFileW(search, &data));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReadAll(const std::wstring& path) {
  std::ifstream in(ToAnsi(path), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void RemoveFolder(const std::wstring& folder) {
  for (const std::wstring& file : TraceFiles(folder)) DeleteFileW(file.c_str());
  RemoveDirectoryW(folder.c_str());
}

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
    RemoveFolder(folder_);
  }
  std::string All() {
    std::string text;
    for (const std::wstring& file : TraceFiles(folder_)) text += ReadAll(file);
    return text;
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
  const std::vector<std::wstring> files = TraceFiles(folder_);
  ASSERT_EQ(files.size(), 1u);
  const std::string text = ReadAll(files[0]);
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
  const std::vector<std::wstring> files = TraceFiles(folder_);
  ASSERT_EQ(files.size(), 3u);
  for (const std::wstring& file : files) {
    const std::string text = ReadAll(file);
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

TEST(TraceResponseCode, NamesTheCodeAndStatusOfAResponse) {
  EXPECT_EQ(ResponseCodeForTrace("<RStream><CmdResponse><VornReturnCode>000000</VornReturnCode>"
                                 "<CmdStatus>Approved</CmdStatus></CmdResponse></RStream>"),
            "000000 Approved");
  EXPECT_EQ(ResponseCodeForTrace("<VornReturnCode>003051</VornReturnCode>"), "003051");
  EXPECT_EQ(ResponseCodeForTrace("not a response"), "none");
}

}  // namespace
}  // namespace quillet
