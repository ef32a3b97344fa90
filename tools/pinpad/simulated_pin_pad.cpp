// SimulatedPinPad: the pad's side of the link, its commands and its scripted misbehaviour.
#include "tools/pinpad/simulated_pin_pad.h"

#include <algorithm>
#include <vector>

#include "core/wiped_text.h"
#include "exchange/elapsed_ticks.h"
#include "pinpad/pin_pad.h"
#include "tools/pinpad/pad_mac.h"
#include "tools/pinpad/working_keys_file.h"

namespace quillet {
namespace {

// The host acknowledges a reply within a pass of its loop; a pad that hears nothing for this
// long has lost the host and stops retransmitting.
constexpr DWORD kHostAnswerLimit = 3000;
// The host gives up a reply at its third NAK, so the pad sends a reply three times at most: once
// and twice again.
constexpr int kMaxTransmissions = 3;
constexpr char kAbortBody[] = "03";
// The longest the pad sleeps between two looks at its stop flag and its CANCEL key.
constexpr DWORD kLongestPass = 5;
// A stream goes out at a byte a millisecond, about the line's own pace (9600 baud carries some
// 960 bytes a second): a pty takes whatever is written at once, and a real pad could not send
// faster than its line.
constexpr DWORD kStreamBytesPerMs = 1;
// The link cuts a write longer than its buffers, so a long reply goes out in shares of this.
constexpr size_t kWriteShare = 1000;
// A packet's framing around its body: STX, ETX and the check byte.
constexpr size_t kFraming = 3;
constexpr char kFiller = 'F';

std::string BodyOf(const std::string& packet) {
  // STX body ETX LRC
  return packet.size() >= 3 ? packet.substr(1, packet.size() - 3) : std::string();
}

std::string CodeOf(const std::string& body) {
  return body == kAbortBody ? std::string(kAbortBody) : body.substr(0, 3);
}

// The fields of a body separated by FS; the last field takes the rest.
std::vector<std::string> SplitFields(const std::string& text, size_t count) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (fields.size() + 1 < count) {
    const size_t fs = text.find(kFs, start);
    if (fs == std::string::npos) break;
    fields.push_back(text.substr(start, fs - start));
    start = fs + 1;
  }
  fields.push_back(text.substr(start));
  return fields;
}

bool WaitsForCustomer(const std::string& code) { return code == "S20" || code == "S70"; }
bool IsAckOnly(const std::string& code) { return code == "S01" || code == "S09"; }

}  // namespace

SimulatedPinPad::~SimulatedPinPad() {
  Stop();
  // What the pad held and heard: the card, the PIN block, the keys, and the packets that carried
  // MAC blocks and new keys.
  for (std::string* secret : {&state_.cardTrack, &state_.pinBlock, &state_.macKey,
                              &state_.pinKey, &state_.fieldKey, &state_.accountKey,
                              &state_.tipCents}) {
    WipeText(*secret);
  }
  for (SimPacket& packet : packets_) WipeText(packet.bytes);
}

void SimulatedPinPad::SetScript(const std::string& code, const SimCommandScript& script) {
  scripts_[code] = script;
}

// The keys to begin with: the file's, or the state's (written at once on a reset).
bool SimulatedPinPad::LoadKeys() {
  if (keysFile_.empty()) return true;
  std::lock_guard<std::mutex> lock(mutex_);
  WorkingKeys keys{state_.macKey, state_.pinKey, state_.fieldKey};
  const KeysFileRead read =
      resetKeys_ ? KeysFileRead::kMissing : ReadWorkingKeysFile(keysFile_, keys);
  bool ok = true;
  if (read == KeysFileRead::kUnreadable) {
    errorText_ = "the working keys file " + keysFile_ +
                 " cannot be read: --reset-keys starts again from the pad's defaults (start the "
                 "simulated payment server with --reset-keys too)";
    ok = false;
  } else if (read == KeysFileRead::kRead) {
    state_.macKey = keys.macKey;
    state_.pinKey = keys.pinKey;
    state_.fieldKey = keys.fieldKey;
  } else if (resetKeys_ && !WriteWorkingKeysFile(keysFile_, keys)) {
    errorText_ = "the working keys file " + keysFile_ + " cannot be written";
    ok = false;
  }
  WipeWorkingKeys(keys);
  return ok;
}

// New keys are in the file before the pad's reply says it took them.
void SimulatedPinPad::KeepKeys() {
  if (keysFile_.empty()) return;
  WorkingKeys keys;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    keys = WorkingKeys{state_.macKey, state_.pinKey, state_.fieldKey};
  }
  if (!WriteWorkingKeysFile(keysFile_, keys)) Log("new working keys NOT kept in the keys file");
  WipeWorkingKeys(keys);
}

bool SimulatedPinPad::Start(int comPort, int maxCommands) {
  if (!LoadKeys()) return false;
  if (!port_.Open(comPort, 9600, 'N', '8', '1')) {
    errorText_ = "cannot open COM" + std::to_string(comPort) + ", error " +
                 std::to_string(GetLastError());
    return false;
  }
  // Whatever the line held before the pad was switched on is not a command.
  port_.PurgeInput();
  maxCommands_ = maxCommands;
  commands_ = 0;
  lastCommandDone_ = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = false;
  }
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void SimulatedPinPad::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  streaming_ = false;
  port_.Close();
  WipeText(incoming_);
  WipeText(replyFrame_);
  WipeText(pending_.body);
}

DWORD SimulatedPinPad::NextWait() const {
  // Stop and a CANCEL pressed on the pad are heard every kLongestPass ms, the rest on time.
  DWORD wait = kLongestPass;
  const DWORD now = GetTickCount();
  if (pending_.active) {
    const DWORD waited = ElapsedTicks(pending_.since, now);
    wait = std::min(wait, waited >= pending_.delayMs ? 0 : pending_.delayMs - waited);
  }
  if (awaitingHostAnswer_) {
    const DWORD waited = ElapsedTicks(sentAt_, now);
    wait = std::min(wait, waited > kHostAnswerLimit ? 0 : kHostAnswerLimit - waited + 1);
  }
  return wait;
}

void SimulatedPinPad::Run() {
  while (!stop_) {
    // Until the host sends, or the next thing the pad does by itself is due.
    port_.WaitForInput(NextWait());
    const int count = port_.Read(-1);
    for (int i = 0; i < count; ++i) OnByte(port_.ReadBuffer()[i]);

    const DWORD now = GetTickCount();
    if (pending_.active) {
      if (WaitsForCustomer(pending_.code) && cancelPressed_.exchange(false)) {
        Log("the customer pressed CANCEL during " + pending_.code);
        pending_.body = kAbortBody;
        SendReply();
      } else if (ElapsedTicks(pending_.since, now) >= pending_.delayMs) {
        if (pending_.cancelOnPad) {
          Log("the customer pressed CANCEL during " + pending_.code);
          pending_.body = kAbortBody;
        }
        SendReply();
      }
    }
    if (awaitingHostAnswer_ && ElapsedTicks(sentAt_, GetTickCount()) > kHostAnswerLimit) {
      Log("no answer from the host to the " + replyCode_ + " reply");
      SettleReply();
    }
    if (streaming_) ContinueStream();
    // The last command's reply still gets its acknowledgement read before the pad goes, and its
    // stream goes on until the host has done with it.
    if (lastCommandDone_ && !pending_.active && !awaitingHostAnswer_ && !streaming_) break;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
  }
  changed_.notify_all();
}

void SimulatedPinPad::OnByte(char byte) {
  // The host has given up the command that the pad streams for: it talks again.
  if (streaming_) EndStream("the host sent again");
  if (!inPacket_) {
    if (byte == kStx) {
      inPacket_ = true;
      etxSeen_ = false;
      WipeText(incoming_);
      incoming_.push_back(byte);
    } else if (awaitingHostAnswer_ && (byte == kAck || byte == kNak)) {
      RecordHostAnswer(byte);
    }
    return;
  }
  incoming_.push_back(byte);
  if (!etxSeen_) {
    etxSeen_ = byte == kEtx;
    return;
  }
  inPacket_ = false;
  OnPacket(incoming_);
  WipeText(incoming_);
}

void SimulatedPinPad::RecordHostAnswer(char byte) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    hostAnswers_.push_back(byte);
  }
  changed_.notify_all();
  if (byte == kAck) {
    Log("the host acknowledged the " + replyCode_ + " reply");
    SettleReply();
    return;
  }
  if (scripts_[replyCode_].neverRetransmit) {
    Log("the host refused the " + replyCode_ + " reply; not sending it again");
    SettleReply();
    return;
  }
  if (++replyNaks_ >= kMaxTransmissions) {
    Log("the host refused the " + replyCode_ + " reply again; giving it up");
    SettleReply();
    return;
  }
  Log("the host refused the " + replyCode_ + " reply; sending it again");
  Transmit();
}

void SimulatedPinPad::OnPacket(const std::string& packet) {
  const bool valid = SerialPort::CheckLrc(packet);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    packets_.push_back({packet, valid});
  }
  changed_.notify_all();
  std::string body = BodyOf(packet);
  const std::string code = CodeOf(body);
  SimCommandScript& script = scripts_[code];
  // Commands and the abort are logged by their code and size only: their bodies carry card
  // data, PIN blocks and keys.
  const std::string what = code + " (" + std::to_string(packet.size()) + " bytes)";

  if (script.neverAck) {
    Log("received " + what + ", not acknowledged");
    WipeText(body);
    return Finish();
  }
  if (!valid || script.nakPackets > 0) {
    if (valid) --script.nakPackets;
    port_.SendImmediate(kNak);
    Log("received " + what + (valid ? ", refused with NAK" : " with a bad check byte: NAK"));
    WipeText(body);
    return;
  }
  if (!script.answerAs.empty() && IsAckOnly(code)) {
    // A command without a reply of its own: the other command's reply is its only answer.
    Log("received " + what + ", answered with the " + script.answerAs + " reply, no ACK");
    Await(code, Answer(script.answerAs, body), script);
    WipeText(body);
    return;
  }
  port_.SendImmediate(kAck);
  Log("received " + what + ", acknowledged");

  if (code == kAbortBody) {
    if (pending_.active && WaitsForCustomer(pending_.code)) {
      Log("aborting " + pending_.code);
      pending_.body = kAbortBody;
      SendReply();
    }
    return;
  }
  if (IsAckOnly(code) || script.silentAfterAck) {
    WipeText(body);
    return Finish();
  }
  if (script.ackFlood) {
    StartStream(code, std::string(), kAck);
    WipeText(body);
    return Finish();
  }
  Await(code, Answer(script.answerAs.empty() ? code : script.answerAs, body), script);
  WipeText(body);
}

void SimulatedPinPad::Await(const std::string& code, std::string body,
                            const SimCommandScript& script) {
  pending_.active = true;
  pending_.code = code;
  WipeText(pending_.body);
  pending_.body.swap(body);
  pending_.since = GetTickCount();
  pending_.delayMs = script.replyDelayMs;
  pending_.cancelOnPad = script.cancelOnPad;
}

std::string SimulatedPinPad::Answer(const std::string& code, const std::string& body) {
  const SimCommandScript& script = scripts_[code];
  const size_t turn = answered_[code]++;
  // MAC blocks, keys: wiped once answered.
  std::string fields = body.substr(code.size());
  std::string reply = code == "S71" ? AnalyzeResponse(fields) : "00";
  if (turn < script.statuses.size()) reply = script.statuses[turn];
  if (reply == "00") {
    std::lock_guard<std::mutex> lock(mutex_);
    if (code == "S95") reply += state_.serialNumber;
    if (code == "S20") reply += state_.cardTrack;
    if (code == "S66") reply += PadMac(state_.macKey, fields);
    if (code == "S70") reply += PinEntryReply(fields);
  }
  WipeText(fields);
  return reply;
}

// languageFlag returnFlag amount FS tipFlag FS macBlock, answered with
//   account key (1) | MAC of the block (8) | PIN block (16) | unused (6) | tip in cents
// where the tip comes only when tipFlag is "01". Called with the lock held.
std::string SimulatedPinPad::PinEntryReply(const std::string& fields) {
  std::vector<std::string> parts = SplitFields(fields, 3);
  static const std::string kNoBlock;
  const std::string& macBlock = parts.size() == 3 ? parts[2] : kNoBlock;
  std::string data;
  // Room for all of it at once, so the PIN block is never left behind in a grown-out buffer.
  data.reserve(1 + 8 + state_.pinBlock.size() + 6 + state_.tipCents.size());
  data += state_.accountKey.substr(0, 1);
  data += PadMac(state_.macKey, macBlock);
  data += state_.pinBlock;
  data += "000000";
  if (parts.size() == 3 && parts[1] == "01") data += state_.tipCents;
  for (std::string& part : parts) WipeText(part);
  return data;
}

// languageFlag hostMac FS fieldKey FS pinKey FS macKey FS respCode1 FS respCode2 FS macBlock:
// the host's MAC must be the pad's MAC of the block under its current key; then the new keys
// take the old ones' place.
std::string SimulatedPinPad::AnalyzeResponse(const std::string& fields) {
  std::vector<std::string> parts = SplitFields(fields, 7);
  std::string status = "09";  // no MAC block to check
  if (parts.size() == 7 && !parts[0].empty()) {
    std::lock_guard<std::mutex> lock(mutex_);
    status = "07";
    if (PadMacMatches(state_.macKey, parts[6], std::string_view(parts[0]).substr(1))) {
      state_.fieldKey = parts[1];
      state_.pinKey = parts[2];
      state_.macKey = parts[3];
      status = "00";
    }
  }
  for (std::string& part : parts) WipeText(part);
  if (status == "00") KeepKeys();
  return status;
}

void SimulatedPinPad::SendReply() {
  pending_.active = false;
  const SimCommandScript& script = scripts_[pending_.code];
  const std::string answered =
      script.answerAs.empty() ? std::string() : " (the " + script.answerAs + " reply)";
  Log("answering " + pending_.code + " with status " + pending_.body.substr(0, 2) + answered);
  if (script.endlessBody) {
    std::string head;
    head.reserve(1 + pending_.body.size());
    head += kStx;
    head += pending_.body;
    StartStream(pending_.code, head, kFiller);
    WipeText(head);
    WipeText(pending_.body);
    return Finish();
  }
  // Built in room made for all of it, so no copy of card data is left in a buffer grown out of.
  // Filler between the data and the ETX makes a packet as long as the script asks, framed and
  // checked as a good one.
  WipeText(replyFrame_);
  const size_t length = std::max(script.replyLength, pending_.body.size() + kFraming);
  replyFrame_.reserve(length);
  replyFrame_ += kStx;
  replyFrame_ += pending_.body;
  replyFrame_.append(length - pending_.body.size() - kFraming, kFiller);
  replyFrame_ += kEtx;
  SerialPort::AppendLrc(replyFrame_);
  replyCode_ = pending_.code;
  replyNaks_ = 0;
  WipeText(pending_.body);
  Transmit();
  Finish();
}

void SimulatedPinPad::Transmit() {
  SimCommandScript& script = scripts_[replyCode_];
  std::string frame;
  frame.reserve(replyFrame_.size() + script.afterReply.size());
  frame = replyFrame_;
  if (script.badCheckReplies > 0) {
    --script.badCheckReplies;
    frame.back() = static_cast<char>(frame.back() ^ 0x5A);
  }
  if (script.withoutStx) frame.erase(0, 1);
  frame += script.afterReply;
  for (size_t at = 0; at < frame.size(); at += kWriteShare) {
    port_.Write(frame.data() + at, std::min(kWriteShare, frame.size() - at), 5000);
  }
  WipeText(frame);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++transmissions_;
  }
  awaitingHostAnswer_ = true;
  sentAt_ = GetTickCount();
}

void SimulatedPinPad::StartStream(const std::string& code, const std::string& head,
                                  char filler) {
  streaming_ = true;
  streamCode_ = code;
  streamFiller_ = filler;
  streamSince_ = GetTickCount();
  streamSent_ = head.size();
  Log(filler == kAck ? "flooding the host with ACKs after " + code
                     : "answering " + code + " with a body that does not end");
  if (!head.empty()) port_.Write(head.data(), head.size(), 5000);
}

void SimulatedPinPad::ContinueStream() {
  const size_t due = static_cast<size_t>(ElapsedTicks(streamSince_, GetTickCount())) *
                     kStreamBytesPerMs;
  if (due <= streamSent_) return;
  const std::string share(std::min(due - streamSent_, kWriteShare), streamFiller_);
  // A line that takes nothing more (nobody reads the far end) ends the stream.
  if (port_.Write(share.data(), share.size(), 5000) != LinkResult::kDone) {
    return EndStream("the line took no more");
  }
  streamSent_ += share.size();
}

void SimulatedPinPad::EndStream(const std::string& why) {
  streaming_ = false;
  Log("stopped streaming after " + streamCode_ + ": " + why + ", " +
      std::to_string(streamSent_) + " bytes sent");
}

void SimulatedPinPad::SettleReply() {
  awaitingHostAnswer_ = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++settledReplies_;
  }
  changed_.notify_all();
}

void SimulatedPinPad::Finish() {
  if (maxCommands_ != 0 && ++commands_ >= maxCommands_) lastCommandDone_ = true;
}

void SimulatedPinPad::Log(const std::string& line) {
  if (log_) log_(line);
}

bool SimulatedPinPad::WaitForPackets(size_t count, DWORD limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(limit),
                           [&] { return packets_.size() >= count; });
}

bool SimulatedPinPad::WaitForHostAnswers(size_t count, DWORD limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(limit),
                           [&] { return hostAnswers_.size() >= count; });
}

bool SimulatedPinPad::WaitUntilFinished(DWORD limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(limit), [&] { return finished_; });
}

bool SimulatedPinPad::WaitForSettledReplies(size_t count, DWORD limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, std::chrono::milliseconds(limit),
                           [&] { return settledReplies_ >= count; });
}

size_t SimulatedPinPad::Transmissions() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return transmissions_;
}

std::vector<SimPacket> SimulatedPinPad::Packets() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return packets_;
}

std::string SimulatedPinPad::HostAnswers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return hostAnswers_;
}

SimPadState SimulatedPinPad::State() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return state_;
}

}  // namespace quillet
