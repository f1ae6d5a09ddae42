/*
 * Turns terminal bytes into commands and words the help for the keys. Feed adds new bytes to
 * pending_, decodes from the front and keeps only an unfinished escape sequence, so one split over
 * two reads still decodes as one. A lone Esc looks like the start of a sequence, so the caller
 * must wait and then call Flush to settle it. KeyHelp and KeyLine spell the keys out as text of
 * their own, so a changed key has to be changed there too.
 */
#include "tools/gusplay/keys.h"

namespace qex::gusplay {

namespace {

constexpr char kEsc = 27;

// The arrows' final bytes, alike in ESC [ x and ESC O x.
bool ArrowCommand(char final, Command* command) {
  switch (final) {
    case 'A':
      *command = Command::kForward;
      return true;
    case 'B':
      *command = Command::kBack;
      return true;
    case 'C':
      *command = Command::kNextOrder;
      return true;
    case 'D':
      *command = Command::kPreviousOrder;
      return true;
    default:
      return false;
  }
}

bool PlainCommand(char c, Command* command) {
  switch (c) {
    case ' ':
      *command = Command::kPause;
      return true;
    case 'n':
    case 'N':
      *command = Command::kNextFile;
      return true;
    case 'p':
    case 'P':
      *command = Command::kPreviousFile;
      return true;
    case '+':
    case '=':
    case '*':
      *command = Command::kLouder;
      return true;
    case '-':
    case '/':
      *command = Command::kQuieter;
      return true;
    case 'q':
    case 'Q':
      *command = Command::kQuit;
      return true;
    case 'l':
    case 'L':
      *command = Command::kLoop;
      return true;
    case 's':
    case 'S':
      *command = Command::kSolo;
      return true;
    case 'h':
    case 'H':
    case '?':
      *command = Command::kHelp;
      return true;
    default:
      if (c >= '0' && c <= '9') {
        // The 0 key stands for channel 10. The sum relies on the ten channel commands being
        // consecutive: '7' gives kChannel1 + 6, which is kChannel7.
        const int channel = c == '0' ? 10 : c - '0';
        *command = static_cast<Command>(static_cast<int>(Command::kChannel1) + channel - 1);
        return true;
      }
      return false;
  }
}

}  // namespace

int ChannelOf(Command command) {
  const int n = static_cast<int>(command) - static_cast<int>(Command::kChannel1);
  return n >= 0 && n < 10 ? n + 1 : 0;
}

std::vector<Command> KeyDecoder::Feed(std::string_view bytes) {
  pending_.append(bytes);
  std::vector<Command> commands;
  std::size_t i = 0;
  while (i < pending_.size()) {
    const char c = pending_[i];
    Command command{};
    if (c != kEsc) {
      if (PlainCommand(c, &command)) commands.push_back(command);
      ++i;
      continue;
    }
    if (i + 1 == pending_.size()) break;  // Esc, or the start of a sequence: wait
    const char kind = pending_[i + 1];
    if (kind == '[') {
      // A control sequence: parameter and intermediate bytes, then one final byte.
      std::size_t j = i + 2;
      while (j < pending_.size() && pending_[j] >= 0x20 && pending_[j] <= 0x3F) ++j;
      // The whole sequence stays in pending_ and is scanned again from its Esc when more bytes
      // come.
      if (j == pending_.size()) break;  // cut short
      if (ArrowCommand(pending_[j], &command)) commands.push_back(command);
      // The final byte is consumed even when it is no arrow, so ESC [ 5 ~ goes by whole and its 5
      // does not mute a channel.
      i = j + 1;
    } else if (kind == 'O') {
      if (i + 2 == pending_.size()) break;
      if (ArrowCommand(pending_[i + 2], &command)) commands.push_back(command);
      i += 3;
    } else if (kind == kEsc) {
      commands.push_back(Command::kQuit);  // Esc pressed twice
      // Only the first Esc is consumed, since the second may begin a sequence: ESC ESC [ A gives
      // kQuit, then kForward.
      i += 1;
    } else {
      i += 2;  // Alt with a key: not one of ours
    }
  }
  pending_.erase(0, i);
  return commands;
}

std::vector<Command> KeyDecoder::Flush() {
  std::vector<Command> commands;
  // Only a single Esc counts as the key. A sequence cut short, such as ESC [, is dropped without a
  // command.
  if (pending_ == std::string(1, kEsc)) commands.push_back(Command::kQuit);
  pending_.clear();
  return commands;
}

std::string KeyHelp(std::string_view indent) {
  static constexpr const char* kLines[] = {
      "space                pause, or go on",
      "left, right          the previous or next order position",
      "down, up             10 seconds back or on",
      "p, n                 the previous or next file",
      "-, +  (or /, *)      1 dB quieter or louder",
      "l                    loop the song, or play it to its end",
      "1-9, 0               mute channel 1-10, or hear it again",
      "s, then 1-9 or 0     only that channel, or every channel again",
      "h, ?                 these keys",
      "q, Esc               quit",
  };
  std::string text;
  for (const char* line : kLines) text += std::string(indent) + line + "\n";
  return text;
}

std::string KeyLine(std::size_t width) {
  static constexpr const char* kForms[] = {
      "keys: space pause  left/right order  down/up 10 s  p/n file  -/+ volume  q quit  h more",
      "keys: space pause  left/right order  down/up 10 s  p/n file  -/+ volume  q quit",
      "space pause, arrows seek, p/n file, -/+ volume, q quit, h help",
      "space pause  arrows  p/n file  q quit",
  };
  // The forms run from longest to shortest, so the first that fits is the longest. The strict
  // comparison leaves the last column free.
  for (const char* form : kForms)
    if (std::string_view(form).size() < width) return form;
  const std::string_view shortest = kForms[std::size(kForms) - 1];
  // At width 20 this keeps 19 characters; the test for 0 stops the unsigned subtraction from
  // wrapping.
  return std::string(shortest.substr(0, width > 0 ? width - 1 : 0));
}

}  // namespace qex::gusplay
