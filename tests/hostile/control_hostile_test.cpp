// Hostile requests and misbehaving servers, run through the control's dispatch interface: one
// row per input, with the code and text the POS must get and the time it must get them within.
#include <winsock2.h>
#include <windows.h>
#include <oleauto.h>

#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/server_message.h"
#include "security/passphrase_setting.h"
#include "tests/control/control_host.h"
#include "tests/control/control_test_support.h"
#include "tests/support/cipher_vectors.h"
#include "tests/support/hex_text.h"
#include "tests/support/machine_passphrase.h"
#include "tools/payserver/pay_server.h"
#include "tools/payserver/server_messages.h"

namespace quillet {
namespace {

using testing::Field;
using testing::Host;
using testing::TransactionRequest;
using namespace std::string_literals;

constexpr const char* kPassphrase = cipher_vectors::kPassphrase;
constexpr char kTrace[] = "hostile lane";

// What the POS must see: the code, and the text in full or (prefix true) the start of it. A
// null code means the response is the server's text exactly as it came.
struct Want {
  const char* code;
  std::string text;
  bool prefix = false;
};

// Every call must end within its row's limit: a guard against a wait that never ends, set well
// above what the control's own limits allow, not a measure of speed.
void ExpectWithinLimit(DWORD started, DWORD limit, const std::string& row) {
  const DWORD took = GetTickCount() - started;
  EXPECT_LE(took, limit) << row << ": the call must end within " << limit << " ms";
}

void ExpectResponse(const std::string& response, const Want& want, const std::string& row) {
  const std::string code = Field(response, "VornReturnCode");
  const std::string text = Field(response, "TextResponse");
  EXPECT_EQ(code, want.code) << row << ": " << response.substr(0, 400);
  if (want.prefix) {
    EXPECT_EQ(text.substr(0, want.text.size()), want.text) << row;
  } else {
    EXPECT_EQ(text, want.text) << row;
  }
  EXPECT_EQ(Field(response, "UserTraceData"), kTrace) << row << ": the trace text comes back";
}

// Runs with the tests' settings of the prefix: the test passphrase as the machine's setting.
class Hostile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ("", testing::TestSettingsDifference()) << "the prefix holds the tests' settings";
  }

  std::unique_ptr<PayServer> Serve(const PayServerScript& script = {}) {
    auto server = std::make_unique<PayServer>();
    EXPECT_TRUE(server->Start(kPassphrase, script)) << server->GetErrorText();
    return server;
  }
};


// ProcessTransaction with the request as a BSTR of exactly these characters, NULs included.
std::string CallWithWideRequest(Host& host, const std::wstring& request, short mode) {
  VARIANT text;
  VariantInit(&text);
  text.vt = VT_BSTR;
  text.bstrVal = SysAllocStringLen(request.data(), static_cast<UINT>(request.size()));
  testing::Args args;
  args.Raw(text).I2(mode).Bstr(L"pw").Bstr(L"hostile lane");
  testing::CallResult result;
  testing::Invoke(host.dispatch.Get(), 1, args, &result);
  EXPECT_EQ(result.hr, S_OK);
  return result.Text();
}

std::wstring Widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

std::string Nested(size_t levels) {
  std::string open, close;
  open.reserve(levels * 3);
  close.reserve(levels * 4);
  for (size_t i = 0; i < levels; ++i) open += "<a>";
  for (size_t i = 0; i < levels; ++i) close += "</a>";
  return open + close;
}

std::string ManyElements(size_t count) {
  std::string elements;
  for (size_t i = 0; i < count; ++i) elements += "<Item" + std::to_string(i) + ">v</Item" +
                                                 std::to_string(i) + ">";
  return elements;
}

constexpr char kApproved[] = "Approved by the simulated server";
const Want kApproval{"000000", kApproved};
const Want kNotXml{"003050", "XML Parse Error at", true};

struct RequestRow {
  const char* name;
  std::function<std::wstring(unsigned short port)> request;
  Want want;
  DWORD limit = 20000;
  short mode = 1;
  std::string sent = {};  // what the server must find in the request it got, when not empty
  friend std::ostream& operator<<(std::ostream& os, const RequestRow& r) { return os << r.name; }
};

// Requests a POS (or whatever feeds it) may send. Each comes in by ProcessTransaction, with a
// well-behaved server listening, so only the request decides how it ends.
const RequestRow kRequestRows[] = {
    {"InternalEntityExpansion",
     [](unsigned short port) {
       return Widen("<!DOCTYPE TStream [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;"
                    "&a;&a;&a;&a;&a;\">]>" + TransactionRequest(port, "<Memo>&b;</Memo>"));
     },
     kNotXml},
    {"ExternalEntity",
     [](unsigned short port) {
       return Widen("<!DOCTYPE TStream [<!ENTITY x SYSTEM \"file:///c:/windows/win.ini\">]>" +
                    TransactionRequest(port, "<Memo>&x;</Memo>"));
     },
     kNotXml},
    {"TextNodeOf9MB",
     [](unsigned short port) {
       return Widen(TransactionRequest(port, "<Memo>" + std::string(9 * 1024 * 1024, 'm') + "</Memo>"));
     },
     kApproval, 120000},
    // The DOM under Wine takes no text node over 10 000 000 characters; the POS hears why.
    {"TextNodeOf10MB",
     [](unsigned short port) {
       return Widen(TransactionRequest(port, "<Memo>" + std::string(10 * 1024 * 1024, 'm') + "</Memo>"));
     },
     kNotXml, 120000},
    {"NestedHundredThousandLevels",
     [](unsigned short port) { return Widen(TransactionRequest(port, Nested(100000))); }, kNotXml, 60000},
    {"TwentyThousandElements",
     [](unsigned short port) { return Widen(TransactionRequest(port, ManyElements(20000))); }, kApproval,
     60000},
    // Characters the 8-bit code page has no place for: the request still goes, with the
    // code page's stand-in character where they were (and the euro sign as the page has it).
    {"CharactersOutsideTheCodePage",
     [](unsigned short port) {
       std::wstring text = Widen(TransactionRequest(port, "<Name>@</Name>"));
       return text.replace(text.find(L'@'), 1, L"\x4e2d\xd800\x20ac");
     },
     kApproval, 20000, 1, "Name=??\x80\x1c"},
    {"NulInsideTheRequest",
     [](unsigned short port) {
       std::wstring text = Widen(TransactionRequest(port));
       text.insert(text.find(L"<Amount>"), 1, L'\0');
       return text;
     },
     kNotXml},
    {"Empty", [](unsigned short) { return std::wstring(); }, kNotXml},
    {"NoRootElement", [](unsigned short) { return std::wstring(L"<?xml version=\"1.0\"?>"); },
     kNotXml},
    {"TextOnly", [](unsigned short) { return std::wstring(L"PURCHASE 12.50"); }, kNotXml},
    {"IpPortJustOver",
     [](unsigned short) {
       return Widen("<TStream><Transaction><IpPort>65536</IpPort></Transaction></TStream>");
     },
     {"003050", "IpPort 65536 is not a port (1-65535)."}},
    {"IpPortNegative",
     [](unsigned short) {
       return Widen("<TStream><Transaction><IpPort>-1</IpPort></Transaction></TStream>");
     },
     {"003050", "IpPort -1 is not a port (1-65535)."}},
    {"IpPortWrapsTo32Bits",
     [](unsigned short) {
       return Widen("<TStream><Transaction><IpPort>4294967297</IpPort></Transaction></TStream>");
     },
     {"003050", "IpPort 2147483647 is not a port (1-65535)."}},
    {"IpPortOfTwentyDigits",
     [](unsigned short) {
       return Widen(
           "<TStream><Transaction><IpPort>99999999999999999999</IpPort></Transaction></TStream>");
     },
     {"003050", "IpPort 2147483647 is not a port (1-65535)."}},
    // A host text is an address: names are resolved by the server-list tools. None of these
    // lengths may spill past what the connection keeps of it.
    {"HostTextOf35",
     [](unsigned short port) {
       std::string request = TransactionRequest(port);
       request.replace(request.find("127.0.0.1"), 9, std::string(35, 'h'));
       return Widen(request);
     },
     {"003051", "No Connection to any Server!"}},
    {"HostTextOf36",
     [](unsigned short port) {
       std::string request = TransactionRequest(port);
       request.replace(request.find("127.0.0.1"), 9, std::string(36, 'h'));
       return Widen(request);
     },
     {"003051", "No Connection to any Server!"}},
    {"HostTextOf10000",
     [](unsigned short port) {
       std::string request = TransactionRequest(port);
       request.replace(request.find("127.0.0.1"), 9, std::string(10000, 'h'));
       return Widen(request);
     },
     {"003051", "No Connection to any Server!"}},
    // Every ProcessControl other than 0 and 2 runs synchronously without the dialog.
    {"ProcessControlNegative", [](unsigned short port) { return Widen(TransactionRequest(port)); },
     kApproval, 20000, -1},
    {"ProcessControlLargest", [](unsigned short port) { return Widen(TransactionRequest(port)); },
     kApproval, 20000, 32767},
    {"ProcessControlSmallest", [](unsigned short port) { return Widen(TransactionRequest(port)); },
     kApproval, 20000, -32768},
};

class HostileRequest : public Hostile, public ::testing::WithParamInterface<RequestRow> {};

TEST_P(HostileRequest, EndsWithItsCode) {
  const RequestRow& row = GetParam();
  auto server = Serve();
  Host host;
  const std::wstring request = row.request(server->Port());
  const DWORD started = GetTickCount();
  const std::string response = CallWithWideRequest(host, request, row.mode);
  ExpectWithinLimit(started, row.limit, row.name);
  ExpectResponse(response, row.want, row.name);
  EXPECT_FALSE(host.ctrl->Busy) << row.name << ": the control is free for the next request";
  if (!row.sent.empty()) {
    ASSERT_TRUE(server->WaitForConnections(1, 5000)) << row.name;
    const std::string flat = server->Records().at(0).flatRequest;
    EXPECT_NE(flat.find(row.sent), std::string::npos) << row.name << ": " << testing::ToHex(
        std::vector<BYTE>(flat.begin(), flat.end()));
  }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, HostileRequest, ::testing::ValuesIn(kRequestRows),
                         [](const auto& row) { return std::string(row.param.name); });

// A public key blob in the greeting, as hexadecimal.
std::string KeyBlobHex(BYTE type, ALG_ID algorithm, DWORD magic, DWORD bits, size_t modulus) {
  std::string blob;
  auto put = [&](const void* data, size_t size) {
    blob.append(static_cast<const char*>(data), size);
  };
  BLOBHEADER header = {type, CUR_BLOB_VERSION, 0, algorithm};
  RSAPUBKEY key = {magic, bits, 65537};
  put(&header, sizeof header);
  put(&key, sizeof key);
  blob.append(modulus, '\x5a');
  return testing::ToHex(std::vector<BYTE>(blob.begin(), blob.end()));
}

struct ServerRow {
  const char* name;
  std::function<void(PayServerScript&)> script;
  Want want;
  DWORD limit = 20000;
  friend std::ostream& operator<<(std::ostream& os, const ServerRow& r) { return os << r.name; }
};

const Want kOverlongLogin{"003007", OverlongMessageText(kMaxLoginMessageBytes)};
const Want kOverlongReply{"003007", OverlongMessageText(kMaxReplyMessageBytes)};
const Want kBadPacket{"003054", "Bad Message Packet From Tenvora!"};

// Servers that misbehave, each one way, while the request itself is good.
const ServerRow kServerRows[] = {
    // Read apart or together with the greeting, a message of junk leaves the greeting whole.
    {"GarbageMessageBeforeTheGreeting",
     [](PayServerScript& s) { s.greetingPrefix = "\xff\xfe\x01 junk \x03"; }, kApproval},
    {"GarbageJoinedToTheGreeting",
     [](PayServerScript& s) { s.greetingPrefix = "\xff\xfe\x01 junk "; }, kApproval},
    // The fields are found by their first delimiters, so the junk's empty key is the one read.
    {"DelimitersJoinedToTheGreeting",
     [](PayServerScript& s) { s.greetingPrefix = "\x11\x12\x1e" "zz"; }, kBadPacket},
    {"GarbageWithoutEndBeforeTheGreeting",
     [](PayServerScript& s) { s.greetingPrefix = std::string(100 * 1024, '\xee'); },
     kOverlongLogin},
    {"GreetingWithoutEtxThenEndlessBytes",
     [](PayServerScript& s) { s.endless = PayServerScript::Endless::kGreeting; },
     kOverlongLogin},
    {"ReplyThatNeverEnds",
     [](PayServerScript& s) { s.endless = PayServerScript::Endless::kReply; }, kOverlongReply,
     60000},
    {"PublicKeyOfAnotherBlobType",
     [](PayServerScript& s) { s.publicKeyHex = KeyBlobHex(PLAINTEXTKEYBLOB, CALG_RC4, 0, 0, 16); },
     kBadPacket},
    {"PublicKeyShorterThanItsHeaderSays",
     [](PayServerScript& s) {
       s.publicKeyHex = KeyBlobHex(PUBLICKEYBLOB, CALG_RSA_KEYX, 0x31415352, 1024, 20);
     },
     kBadPacket},
    {"PublicKeyOfAbsurdSize",
     [](PayServerScript& s) {
       s.publicKeyHex = KeyBlobHex(PUBLICKEYBLOB, CALG_RSA_KEYX, 0x31415352, 0x7ffffff8, 128);
     },
     kBadPacket},
    {"PublicKeyHeaderOnly",
     [](PayServerScript& s) { s.publicKeyHex = KeyBlobHex(PUBLICKEYBLOB, CALG_RSA_KEYX, 0, 0, 0)
                                                   .substr(0, 16); },
     kBadPacket},
    {"PublicKeyNotHex", [](PayServerScript& s) { s.publicKeyHex = std::string(296, 'Z'); },
     kBadPacket},
    {"ReplyOf3MB",
     [](PayServerScript& s) {
       s.replyDocument = "<RStream><CmdResponse><VornReturnCode>000000</VornReturnCode>"
                         "<TextResponse>" + std::string(3 * 1024 * 1024, 'r') +
                         "</TextResponse></CmdResponse></RStream>";
     },
     {"000000", std::string(3 * 1024 * 1024, 'r')}, 120000},
    // Enciphered, this document is twice its size: past the reply's limit.
    {"ReplyOf5MB",
     [](PayServerScript& s) {
       s.replyDocument = "<RStream><CmdResponse><VornReturnCode>000000</VornReturnCode>"
                         "<TextResponse>" + std::string(5 * 1024 * 1024, 'r') +
                         "</TextResponse></CmdResponse></RStream>";
     },
     kOverlongReply, 120000},
};

class HostileServer : public Hostile, public ::testing::WithParamInterface<ServerRow> {};

TEST_P(HostileServer, EndsWithItsCode) {
  const ServerRow& row = GetParam();
  PayServerScript script;
  row.script(script);
  auto server = Serve(script);
  Host host;
  const DWORD started = GetTickCount();
  const std::string response = host.ProcessTransaction(TransactionRequest(server->Port()), 1, kTrace);
  ExpectWithinLimit(started, row.limit, row.name);
  ExpectResponse(response, row.want, row.name);
  EXPECT_FALSE(host.ctrl->Busy) << row.name;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, HostileServer, ::testing::ValuesIn(kServerRows),
                         [](const auto& row) { return std::string(row.param.name); });

// The resolver the lookups are given: it notes every name asked for and knows one.
std::vector<std::string> resolverAsked;
int RecordingResolver(const std::string& name, char* out, size_t capacity) {
  resolverAsked.push_back(name);
  if (name != "till.example" || capacity < 10) return 2;
  std::memcpy(out, "127.0.0.1", 10);
  return 0;
}

// Calls a method by its dispatch number with string and short arguments, as a script does.
std::string CallTool(Host& host, DISPID method, const std::vector<std::string>& texts,
                     short mode) {
  testing::Args args;
  std::vector<std::wstring> wide;
  for (const std::string& text : texts) wide.push_back(Widen(text));
  for (const std::wstring& text : wide) args.Bstr(text.c_str());
  args.I2(mode);
  testing::CallResult result;
  testing::Invoke(host.dispatch.Get(), method, args, &result);
  EXPECT_EQ(result.hr, S_OK);
  return result.Text();
}

constexpr DISPID kServerIPConfig = 2, kPingStoredServerList = 3, kGetIPAddressFromHostName = 5,
                 kPingServer = 6, kProcessCanadianTransaction = 9;

struct ToolRow {
  const char* name;
  DISPID method;
  std::function<std::vector<std::string>(unsigned short port)> texts;
  short mode;
  const char* code;
  std::string text;
  std::vector<std::string> asked;  // the names the resolver must have been given
  friend std::ostream& operator<<(std::ostream& os, const ToolRow& r) { return os << r.name; }
};

std::string Padded(const std::string& address, size_t length) {
  return address + std::string(length - address.size(), ' ');
}

// The same kinds of input by the other doors: the server tools and the Canadian method.
const ToolRow kToolRows[] = {
    {"PingAddressOf35", kPingServer,
     [](unsigned short port) { return std::vector<std::string>{Padded("127.0.0.1", 35),
                                                               std::to_string(port)}; },
     1, "000000", "1 Server(s) Active.", {}},
    {"PingAddressOf36", kPingServer,
     [](unsigned short port) { return std::vector<std::string>{Padded("127.0.0.1", 36),
                                                               std::to_string(port)}; },
     1, "000000", "0 Server(s) Active.", {}},
    {"PingAddressOf10000", kPingServer,
     [](unsigned short port) { return std::vector<std::string>{std::string(10000, '1'),
                                                               std::to_string(port)}; },
     1, "000000", "0 Server(s) Active.", {}},
    {"PingPortJustOver", kPingServer,
     [](unsigned short) { return std::vector<std::string>{"127.0.0.1", "65536"}; }, 1, "003050",
     "IpPort 65536 is not a port (1-65535).", {}},
    {"PingPortOfTwentyDigits", kPingServer,
     [](unsigned short) { return std::vector<std::string>{"127.0.0.1", "99999999999999999999"}; },
     1, "003050", "IpPort 2147483647 is not a port (1-65535).", {}},
    {"PingStoredPortWrapsTo32Bits", kPingStoredServerList,
     [](unsigned short) { return std::vector<std::string>{"4294967297"}; }, 1, "003050",
     "IpPort 2147483647 is not a port (1-65535).", {}},
    {"ConfigureNamesOf36And10000", kServerIPConfig,
     [](unsigned short) {
       return std::vector<std::string>{std::string(36, 'n') + ";" + std::string(10000, 'n') +
                                       ";till.example"};
     },
     1, "000000", "1", {std::string(36, 'n'), std::string(10000, 'n'), "till.example"}},
    {"LookUpANameOf10000", kGetIPAddressFromHostName,
     [](unsigned short) { return std::vector<std::string>{std::string(10000, 'n')}; }, 1,
     "003016", "Get Host Address Failed!", {std::string(10000, 'n')}},
    {"ToolWithProcessControlNegative", kPingServer,
     [](unsigned short port) { return std::vector<std::string>{"127.0.0.1", std::to_string(port)}; },
     -1, "000000", "1 Server(s) Active.", {}},
    {"ToolWithProcessControlLargest", kGetIPAddressFromHostName,
     [](unsigned short) { return std::vector<std::string>{"till.example"}; }, 32767, "000000",
     "", {"till.example"}},
    // Refused before any pad is opened; either way the answer comes at once, not as an event.
    {"CanadianWithProcessControlNegative", kProcessCanadianTransaction,
     [](unsigned short) { return std::vector<std::string>{"<TStream><Transaction/></TStream>"}; },
     -1, "003050", "ComPort Not Found in XML Document.", {}},
    {"CanadianWithProcessControlLargest", kProcessCanadianTransaction,
     [](unsigned short) { return std::vector<std::string>{"<TStream><Transaction/></TStream>"}; },
     32767, "003050", "ComPort Not Found in XML Document.", {}},
};

class HostileTool : public Hostile, public ::testing::WithParamInterface<ToolRow> {};

TEST_P(HostileTool, EndsWithItsCode) {
  const ToolRow& row = GetParam();
  auto server = Serve();
  Host host;
  host.ctrl->seams.resolveHost = &RecordingResolver;
  resolverAsked.clear();
  const DWORD started = GetTickCount();
  const std::vector<std::string> texts = row.texts(server->Port());
  const std::string response =
      row.method == kProcessCanadianTransaction
          ? host.ProcessCanadianTransaction(texts.at(0), row.mode, kTrace)
          : CallTool(host, row.method, texts, row.mode);
  ExpectWithinLimit(started, 30000, row.name);
  EXPECT_EQ(Field(response, "VornReturnCode"), row.code) << row.name << ": " << response;
  EXPECT_EQ(Field(response, "TextResponse"), row.text) << row.name;
  EXPECT_EQ(resolverAsked, row.asked) << row.name << ": the names reach the resolver whole";
  EXPECT_FALSE(host.ctrl->Busy) << row.name;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, HostileTool, ::testing::ValuesIn(kToolRows),
                         [](const auto& row) { return std::string(row.param.name); });

// The worker reads the server with the same limits: ProcessControl 2 answers at once, and the
// one event carries the outcome.
TEST_F(Hostile, ThreadedRequestsGiveOneEventEach) {
  const struct {
    const char* name;
    std::function<void(PayServerScript&)> script;
    Want want;
  } rows[] = {
      {"Approval", [](PayServerScript&) {}, kApproval},
      {"GreetingWithoutEnd",
       [](PayServerScript& s) { s.endless = PayServerScript::Endless::kGreeting; },
       kOverlongLogin},
      {"ReplyWithoutEnd", [](PayServerScript& s) { s.endless = PayServerScript::Endless::kReply; },
       kOverlongReply},
  };
  for (const auto& row : rows) {
    PayServerScript script;
    row.script(script);
    auto server = Serve(script);
    Host host;
    const DWORD started = GetTickCount();
    const std::string first = CallWithWideRequest(host, Widen(TransactionRequest(server->Port())), 2);
    EXPECT_EQ(Field(first, "VornReturnCode"), "003014") << row.name;
    ASSERT_TRUE(testing::PumpUntil([&] { return !host.sink->events.empty(); }, 60000))
        << row.name;
    ExpectWithinLimit(started, 60000, row.name);
    testing::PumpUntil([] { return false; }, 200);  // a second event would come by now
    ASSERT_EQ(host.sink->events.size(), 1u) << row.name;
    ExpectResponse(host.sink->events[0], row.want, row.name);
  }
}

// An enciphered reply whose payload is not what it claims is returned as it came: the POS gets
// the server's own text, since the control has nothing better to give it.
TEST_F(Hostile, EncipheredReplyThatIsNotHexIsPassedOnAsItCame) {
  const struct {
    const char* name;
    std::string message;
    std::string want;
  } rows[] = {
      {"OddLength", "\x1c" "200\x02" "ABC", "ABC"},
      {"NothingAfterStx", "\x1c" "200\x02", "\x1c" "200\x02"},
      // Marked enciphered, and an even length: deciphered as the cipher reads hexadecimal
      // (a character that is not a digit counts as 0), at most three bytes of nonsense (the
      // text ends at a deciphered NUL, and the session key is new every time).
      {"NoStxAtAllButEvenLength", "\x1c" "2oops", ""},
  };
  for (const auto& row : rows) {
    PayServerScript script;
    script.reply = PayServerScript::Reply::kRaw;
    script.replyDocument = row.message;
    auto server = Serve(script);
    Host host;
    const DWORD started = GetTickCount();
    const std::string response = host.ProcessTransaction(TransactionRequest(server->Port()), 1, kTrace);
    if (row.want.empty()) {
      EXPECT_LE(response.size(), row.message.size() / 2) << row.name;
      EXPECT_NE(response, row.message) << row.name;
    } else {
      EXPECT_EQ(response, row.want) << row.name;
    }
    ExpectWithinLimit(started, 20000, row.name);
  }
}

// The server's side of a good login, byte for byte in length: the greeting with a challenge
// and the server's key, then the verification.
size_t ServerLoginLength() {
  const std::string hex32(32, '0');
  const std::string keyHex(2 * (sizeof(BLOBHEADER) + sizeof(RSAPUBKEY) + 1024 / 8), '0');
  return BuildGreeting("CONNECTED", hex32, keyHex).size() +
         BuildVerified("LOGIN VERIFIED", hex32).size();
}

// The server drops the connection after 0, 1, 2, ... bytes of its login, up to and including
// the whole of it: every cut is a lost connection, none a hang, a crash or a success.
TEST_F(Hostile, ConnectionCutAtEveryOffsetOfTheLogin) {
  PayServerScript script;
  script.cutAfterBytes = 0;
  script.cutStep = 1;
  script.keepRecords = false;
  auto server = Serve(script);
  Host host;
  const size_t length = ServerLoginLength();
  for (size_t offset = 0; offset <= length; ++offset) {
    const std::string row = "cut after " + std::to_string(offset) + " bytes";
    const DWORD started = GetTickCount();
    const std::string response = host.ProcessTransaction(TransactionRequest(server->Port()), 1, kTrace);
    ExpectWithinLimit(started, 20000, row);
    ASSERT_EQ(Field(response, "VornReturnCode"), "003007") << row << ": " << response;
  }
}

}  // namespace
}  // namespace quillet
