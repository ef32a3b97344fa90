// SimulatedPinPad: a PIN pad of our own on a COM port, for tests, demos and integrators.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pinpad/serial_port.h"

namespace quillet {

// How the pad answers one command code ("S20", say). The defaults play a well-behaved pad: ACK,
// then at once a reply with status "00" and the command's data. The other values misbehave on
// purpose, one way each, for the tests of the link and for demos.
struct SimCommandScript {
  // The status of each answer in turn ("01", "01", "00", ...); once they are used up the pad
  // answers as it would by itself ("00", or for S71 the outcome of its MAC check).
  std::vector<std::string> statuses;
  bool neverAck = false;        // takes the packet and says nothing at all
  int nakPackets = 0;           // answers the first N packets of this command with NAK
  bool silentAfterAck = false;  // acknowledges and never replies
  int badCheckReplies = 0;      // the first N reply transmissions carry a wrong check byte
  bool neverRetransmit = false; // hears the host's NAK to a reply and sends nothing again
  DWORD replyDelayMs = 0;       // the pad's time before it replies (a swipe, the PIN typed)
  bool cancelOnPad = false;     // when that time is over the customer presses CANCEL (status 03)
  std::string afterReply;       // bytes sent right behind the reply's check byte
  // The hostile peers of the catalogue; the streams go on at about the line's own pace until the
  // host sends the pad anything (its next command) or the pad is stopped.
  bool withoutStx = false;      // every transmission of the reply leaves out its STX
  bool endlessBody = false;     // the reply's STX and body, then more body for ever, no ETX
  bool ackFlood = false;        // after its own ACK, ACK after ACK instead of a reply
  size_t replyLength = 0;       // the reply packet padded to this many bytes, its check byte right
  // Answers with the reply of this other command ("S95", say); an ACK-only command, which has no
  // reply of its own, gets it in place of its ACK.
  std::string answerAs;
};

// What the pad holds: its serial number, the card the customer swipes, what the customer enters
// at the PIN prompt, and the three working keys.
struct SimPadState {
  // Its last 10 characters, of those the first 6, make the merchant "70123456".
  std::string serialNumber = "QPAD1234567890";
  // A Canadian debit track: service code 120 after the expiry date; English (last digit not 2).
  std::string cardTrack = ";0123456789012345=25121201234567890?";
  std::string accountKey = "A";  // "A" chequing, anything else savings
  std::string pinBlock = "0123456789ABCDEF";
  std::string tipCents = "150";  // the tip the customer enters when asked for one
  std::string macKey = "1111111111111111";
  std::string pinKey = "2222222222222222";
  std::string fieldKey = "3333333333333333";
};

// One packet the pad received, for the tests' eyes: the exact bytes, and whether its check byte
// was right.
struct SimPacket {
  std::string bytes;
  bool checkByteValid = false;
};

// Opens its COM port at Start and plays the pad's side of the link on its own thread until Stop:
// every packet is answered with ACK or NAK by its check byte, every command with a reply packet
// carrying a status and data, retransmitted on NAK (three times at most); the abort packet ends
// a pending card read or PIN entry with status 03. The log hears one line per event and never
// sees a card track, a PIN block, a MAC block or a key. Start, Stop and the waits belong to one
// thread; PressCancel may be called from any.
class SimulatedPinPad {
 public:
  SimulatedPinPad() = default;
  SimulatedPinPad(const SimulatedPinPad&) = delete;
  SimulatedPinPad& operator=(const SimulatedPinPad&) = delete;
  ~SimulatedPinPad();

  // Scripts by command code; a code without one is answered the default way. Set before Start.
  void SetScript(const std::string& code, const SimCommandScript& script);
  void SetState(const SimPadState& state) { state_ = state; }
  // Keeps the working keys in path across restarts (WorkingKeysFile): Start takes them from the
  // file (the state's while there is none yet, or always when reset), and every set of new keys
  // S71 loads is written there at once. Set before Start; without it the keys live in memory.
  void SetKeysFile(const std::string& path, bool reset) {
    keysFile_ = path;
    resetKeys_ = reset;
  }
  // Called on the pad's thread for every event. Set before Start.
  void SetLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }

  // Opens COM comPort (9600 8N1) and starts answering. maxCommands 0: no limit; otherwise the
  // pad stops by itself once that many commands have been answered (or left unanswered).
  bool Start(int comPort, int maxCommands = 0);
  void Stop();
  std::string GetErrorText() const { return errorText_; }

  // The customer presses CANCEL: a pending card read or PIN entry is answered with status 03.
  // A press while nothing waits for the customer counts for the next card read or PIN entry.
  void PressCancel() { cancelPressed_ = true; }

  // Waits at most limit ms until count packets have been received; true when they have.
  bool WaitForPackets(size_t count, DWORD limit);
  // Waits at most limit ms until the host has answered count reply transmissions.
  bool WaitForHostAnswers(size_t count, DWORD limit);
  // Waits at most limit ms until the pad stops by itself (maxCommands reached).
  bool WaitUntilFinished(DWORD limit);
  // Waits at most limit ms until count replies are settled: acknowledged by the host, given up
  // after its last NAK, or left without an answer.
  bool WaitForSettledReplies(size_t count, DWORD limit);

  std::vector<SimPacket> Packets() const;
  // The host's ACK or NAK for each reply transmission, in order.
  std::string HostAnswers() const;
  // Reply transmissions sent so far, the retransmissions included.
  size_t Transmissions() const;
  // The working keys now (S71 loads new ones when the host's MAC verifies).
  SimPadState State() const;

 private:
  struct PendingReply {
    bool active = false;
    std::string code;
    std::string body;  // status and data
    DWORD since = 0;
    DWORD delayMs = 0;
    bool cancelOnPad = false;
  };

  bool LoadKeys();
  void KeepKeys();
  void Run();
  // How long the pad's thread may sleep before it has something to do by itself.
  DWORD NextWait() const;
  void OnByte(char byte);
  void OnPacket(const std::string& packet);
  // The pad's own answer to a command: its status and data, as one reply body.
  std::string Answer(const std::string& code, const std::string& body);
  std::string AnalyzeResponse(const std::string& fields);
  std::string PinEntryReply(const std::string& fields);
  // The reply body that goes out for code once the script's delay is over.
  void Await(const std::string& code, std::string body, const SimCommandScript& script);
  void SendReply();
  void Transmit();
  // The streams of endlessBody and ackFlood: one begins, a share goes out when it is due, and
  // the host's next byte or Stop ends it.
  void StartStream(const std::string& code, const std::string& head, char filler);
  void ContinueStream();
  void EndStream(const std::string& why);
  // Counts one command done; the pad stops after the last one maxCommands allows.
  void Finish();
  void Log(const std::string& line);
  void RecordHostAnswer(char byte);
  // The reply on its way needs nothing more from the host.
  void SettleReply();

  SerialPort port_;
  std::map<std::string, SimCommandScript> scripts_;
  std::map<std::string, size_t> answered_;  // answers given so far, by code
  std::function<void(const std::string&)> log_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cancelPressed_{false};
  std::string errorText_;
  std::string keysFile_;
  bool resetKeys_ = false;
  int maxCommands_ = 0;
  int commands_ = 0;

  // The pad's thread alone: the packet being received and the reply on its way.
  std::string incoming_;
  bool inPacket_ = false;
  bool etxSeen_ = false;
  PendingReply pending_;
  std::string replyFrame_;  // the reply packet last sent, for a retransmission
  std::string replyCode_;
  int replyNaks_ = 0;
  bool awaitingHostAnswer_ = false;
  DWORD sentAt_ = 0;
  bool lastCommandDone_ = false;
  // The stream on its way: what it repeats, since when, and how much has gone.
  bool streaming_ = false;
  std::string streamCode_;
  char streamFiller_ = 0;
  DWORD streamSince_ = 0;
  size_t streamSent_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  SimPadState state_;
  std::vector<SimPacket> packets_;
  std::string hostAnswers_;
  size_t transmissions_ = 0;
  size_t settledReplies_ = 0;
  bool finished_ = false;
};

}  // namespace quillet
