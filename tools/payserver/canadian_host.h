// CanadianHost: the simulated payment server's side of Canadian debit: MACed replies, working
// keys, reversals and key changes.
#pragma once

#include <functional>
#include <string>

namespace quillet {

// How the server answers Canadian debit requests. The defaults approve every purchase and refund
// and every key change, with a MAC the simulated pad verifies.
struct CanadianScript {
  enum class Outcome {
    kApprove,     // "Approved", bank code 001, ISO code 00 (a key change: "Success")
    kDecline,     // "Declined", bank code 050, ISO code 05
    kDecline899,  // "Declined", bank code 899: the sequence number is out of step
    kError,       // "Error": the server could not process it; no codes, no keys
  };
  Outcome outcome = Outcome::kApprove;
  bool badMac = false;   // a reply MAC the pad rejects
  std::string tranDate;  // six characters, year month day; empty: today's
  std::string tranTime;  // six characters, hours minutes seconds; empty: now
  // The working keys the server and the pad share to begin with: the simulated pad's own.
  std::string macKey = "1111111111111111";
  std::string pinKey = "2222222222222222";
  std::string fieldKey = "3333333333333333";
  // Where the working keys live across restarts of the server (WorkingKeysFile): read by
  // PayServer::Start (the keys above while there is no file yet), written at every change.
  // Empty: in memory only. resetKeys: start from the keys above, whatever the file holds.
  std::string keysFile;
  bool resetKeys = false;
  // For tests: rewrites each reply document before it goes out (a reply without one of its
  // elements, say). Runs on the server's thread.
  std::function<std::string(const std::string&)> editReply;
};

// What the server saw of one Canadian request. Neither the track nor the PIN block is kept.
struct CanadianRecord {
  bool canadian = false;
  std::string tranCode;       // Sale, Return, ReverseSale, ReverseReturn or KeyChange
  std::string sequenceNo;     // the request's
  std::string reversalQueNo;  // the queue number a reversal names
  bool requestMacValid = false;  // the request's MACValue is the pad's MAC of its fields
  std::string outcome;        // "approved", "declined", "declined 899", "error", "reversed", ...
  bool keysNotKept = false;   // new working keys went out that the keys file could not keep
};

// One line about a Canadian request for the connection log, or empty for another request.
std::string DescribeCanadian(const CanadianRecord& record);

// The server's Canadian debit state across connections: the working keys it shares with the pad
// and the reversal queue numbers it hands out. Every reply that the pad will check carries new
// working keys and the MAC of the reply under the current MAC key, as the pad computes it
// (PadMac); the server then uses the new keys, as the pad does once it has verified them. A
// reversal is recorded and accepted. Used on the server's thread only.
class CanadianHost {
 public:
  explicit CanadianHost(CanadianScript script = {});

  // The working keys to begin with, from the script's keys file unless it names none, none is
  // there yet or resetKeys says so; false (with the reason in errorText) when the file is there
  // but cannot be read. Before the first request.
  bool LoadKeys(std::string& errorText);

  // A deciphered flattened request of Canadian debit: TranType "CanadianDebit" (a purchase, a
  // refund or their reversals) or TranCode "KeyChange".
  static bool IsCanadian(const std::string& flatRequest);

  // The reply document to a Canadian request, and what was seen of it.
  std::string Reply(const std::string& flatRequest, CanadianRecord& record);

 private:
  std::string PaymentReply(const std::string& flatRequest, CanadianRecord& record);
  std::string KeyChangeReply(const std::string& flatRequest, CanadianRecord& record);
  std::string ReversalReply(const std::string& flatRequest, CanadianRecord& record);
  // Three new working keys, made from the current ones.
  void MakeNextKeys(std::string& macKey, std::string& pinKey, std::string& fieldKey);
  void AdoptKeys(const std::string& macKey, const std::string& pinKey,
                 const std::string& fieldKey, CanadianRecord& record);
  std::string Mac(const std::string& block) const;

  CanadianScript script_;
  std::string macKey_;
  std::string pinKey_;
  std::string fieldKey_;
  int keyGeneration_ = 0;
  int reversalQueue_ = 0;
};

}  // namespace quillet
