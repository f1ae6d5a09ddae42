#include "tools/gusplay/session.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "host/music/module_render.h"
#include "machine/audio.h"
#include "tools/gusplay/keys.h"
#include "tools/gusplay/position_line.h"

namespace qex::gusplay {

namespace {

using machine::Ticks;
using Wall = std::chrono::steady_clock;

// The song as its unheard pass showed it.
struct SongMap {
  Ticks start = 0;   // the pass's start on the render's clock
  Ticks length = 0;  // the passes asked for (one when it loops), or the ten minutes
  bool passEnds = false;
  // Where the order positions begin, from the start, in the order they play (the first at 0,
  // not at the first row's tick): those of the passes measured, then, while the song loops on,
  // its laps after them (SongMap::Extend).
  std::vector<Ticks> orderStarts;
  // The song's loop as the first pass shows it: a lap takes lapLength (0: not known), and the
  // order positions begin at these times after a lap's start. Laps after the measured passes
  // are taken to be like it.
  Ticks lapLength = 0;
  std::vector<Ticks> lapOrderStarts;
  Ticks nextLapStart = 0;  // the first lap after the orderStarts known

  // Knows the order starts of every lap that begins before `t`.
  void Extend(Ticks t) {
    if (lapLength == 0) return;
    while (nextLapStart <= t) {
      for (Ticks offset : lapOrderStarts) orderStarts.push_back(nextLapStart + offset);
      nextLapStart += lapLength;
    }
  }
};

// Standard error while a module plays: the position line redrawn in place, and whole lines.
class Screen {
 public:
  explicit Screen(bool on) : on_(on) {}
  ~Screen() { End(); }

  // Replaces the position line.
  void Line(const std::string& text) {
    if (!on_) return;
    std::string out = "\r" + text;
    if (text.size() < shown_) out.append(shown_ - text.size(), ' ');  // over the longer line
    shown_ = text.size();
    std::fputs(out.c_str(), stderr);
    std::fflush(stderr);
    open_ = true;
  }
  // A line of its own.
  void Print(const std::string& text) {
    if (!on_) return;
    End();
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  // The position line stays as it is; what follows begins below it.
  void End() {
    if (!open_) return;
    std::fputs("\n", stderr);
    open_ = false;
    shown_ = 0;
  }

 private:
  bool on_;
  bool open_ = false;
  std::size_t shown_ = 0;
};

void PrintSummary(const host::ModuleSummary& s) {
  std::printf("title     \"%s\"\n", s.title.c_str());
  std::printf("channels  %d (%s)\n", s.channels, s.tag.c_str());
  std::printf("patterns  %d, song length %d positions\n", s.patterns, s.songLength);
  std::printf("samples   %zu\n", s.samples.size());
  for (const auto& sample : s.samples) {
    std::printf("  %2d  %-22s %7" PRIu32 " bytes  volume %2d", sample.number, sample.name.c_str(),
                sample.lengthBytes, sample.volume);
    if (sample.loops)
      std::printf("  loop %" PRIu32 "+%" PRIu32, sample.loopStartBytes, sample.loopLengthBytes);
    std::printf("\n");
  }
}

void Report(const std::filesystem::path& file, const std::string& reason) {
  std::fflush(stdout);
  std::fprintf(stderr, "gusplay: %s: %s\n", file.c_str(), reason.c_str());
}

}  // namespace

// The keys pressed, in order: those read already and not obeyed yet, then the terminal's.
class KeyReader {
 public:
  explicit KeyReader(Terminal& terminal) : terminal_(terminal) {}

  // The next key, waiting up to `wait` for one when none is left.
  std::optional<Command> Next(std::chrono::milliseconds wait) {
    if (queued_.empty()) Read(wait);
    if (queued_.empty()) return std::nullopt;
    const Command command = queued_.front();
    queued_.pop_front();
    return command;
  }
  // A key taken that is to be obeyed next after all.
  void PutBack(Command command) { queued_.push_front(command); }
  // The terminal still gives keys (it has not hung up or been closed).
  bool Live() const { return terminal_.TakesKeys(); }

 private:
  void Read(std::chrono::milliseconds wait) {
    Add(decoder_.Feed(terminal_.ReadKeys(wait)));
    if (!decoder_.Pending()) return;
    // An Esc: the rest of a key's sequence follows at once, or it was the Esc key.
    Add(decoder_.Feed(terminal_.ReadKeys(std::chrono::milliseconds(30))));
    if (decoder_.Pending()) Add(decoder_.Flush());
  }
  void Add(const std::vector<Command>& commands) {
    queued_.insert(queued_.end(), commands.begin(), commands.end());
  }

  Terminal& terminal_;
  KeyDecoder decoder_;
  std::deque<Command> queued_;
};

namespace {

// The channels left out, for the position line: "solo 3" when one of several is heard, else
// "muted 2,4-6"; empty when every channel is heard.
std::string ChannelsText(ChannelSet muted, int channels) {
  const ChannelSet all = channels >= 32 ? ~ChannelSet{0} : (ChannelSet{1} << channels) - 1;
  muted &= all;
  if (muted == 0) return "";
  const ChannelSet heard = all & ~muted;
  if (channels > 1 && std::popcount(heard) == 1)
    return "solo " + std::to_string(std::countr_zero(heard) + 1);
  std::string text = "muted ";
  for (int c = 0; c < channels;) {
    if ((muted >> c & 1) == 0) {
      ++c;
      continue;
    }
    int last = c;
    while (last + 1 < channels && (muted >> (last + 1) & 1) != 0) ++last;
    if (text.back() != ' ') text += ',';
    text += std::to_string(c + 1);
    if (last > c) text += (last == c + 1 ? "," : "-") + std::to_string(last + 1);
    c = last + 1;
  }
  return text;
}

// What the position line shows besides the row and the time.
struct SongState {
  Ticks total = 0;
  bool looping = false;
  int pass = 1, passes = 1;
  std::string channels;
};

// The position line of one module: redrawn at most ten times a second unless asked at once,
// with "clipped" for a second after the gain last clipped.
class PositionDisplay {
 public:
  PositionDisplay(bool on, const Gain& gain, int songLength)
      : screen_(on), on_(on), gain_(gain), songLength_(songLength) {}

  void KeyLine() { screen_.Print(gusplay::KeyLine(Columns())); }
  // The keys in full, below the position line, which goes on under them.
  void Help() {
    if (!on_) return;
    const std::string help = KeyHelp("  ");
    std::size_t start = 0;
    screen_.Print("keys:");
    while (start < help.size()) {
      const std::size_t end = help.find('\n', start);
      screen_.Print(help.substr(start, end - start));
      start = end + 1;
    }
  }
  void NoteRow(const host::RowRead& row) { row_ = row; }
  void Draw(Ticks elapsed, const SongState& song, bool paused, bool now) {
    if (!on_) return;
    const Wall::time_point wall = Wall::now();
    if (!now && wall - lastDraw_ < std::chrono::milliseconds(100)) return;
    lastDraw_ = wall;
    if (const std::uint64_t clips = gain_.Clipped(); clips != clipsSeen_) {
      clipsSeen_ = clips;
      lastClip_ = wall;
    }
    Position p;
    p.orderPosition = row_.where.orderPosition;
    p.songLength = songLength_;
    p.pattern = row_.where.pattern;
    p.row = row_.where.row;
    p.elapsed = elapsed;
    p.total = song.total;
    p.gainTenthsDb = gain_.TenthsDb();
    p.clipping = clipsSeen_ != 0 && wall - lastClip_ < std::chrono::seconds(1);
    p.paused = paused;
    p.looping = song.looping;
    p.pass = song.pass;
    p.passes = song.passes;
    p.channels = song.channels;
    screen_.Line(PositionLine(p, Columns()));
  }
  // The line stays as it is; what follows begins below it.
  void End() { screen_.End(); }

 private:
  static std::size_t Columns() { return static_cast<std::size_t>(TerminalColumns(STDERR_FILENO)); }

  Screen screen_;
  bool on_;
  const Gain& gain_;
  int songLength_;
  host::RowRead row_{};
  Wall::time_point lastDraw_{}, lastClip_{};
  std::uint64_t clipsSeen_ = 0;
};

// One module heard, from the render's side: what the keys do between its steps, and how it
// ended. A render answers the keys until one ends it; a jump back ends it too, and the next
// render starts where restartAt says.
class Playback {
 public:
  struct Song {
    std::optional<Ticks> length;  // --seconds
    int passes = 1;               // the passes to play when it does not loop
    bool looping = false;         // from the start
    int channels = 0;
    ChannelSet muted = 0;
  };

  Playback(SongMap& map, const Song& song, Output& output, Gain& gain, KeyReader* keys,
           PositionDisplay& display, host::InterruptSignals& signals)
      : map_(map),
        song_(song),
        looping_(song.looping),
        muted_(song.muted),
        output_(output),
        gain_(gain),
        keys_(keys),
        display_(display),
        signals_(signals) {}

  // Before each render: its passes, its limit and the channels heard.
  void Begin(host::ModuleRender& render) {
    render_ = &render;
    restartAt_.reset();
    render.SetPasses(looping_ ? 0 : song_.passes);
    render.Card().SetMutedVoices(muted_);
  }
  // The time limit of a render: the passes', or none while the song loops.
  Ticks PassLimit() const {
    return looping_ ? kForever : static_cast<Ticks>(song_.passes) * kLongestPass;
  }

  // Between the render's steps; false ends the render.
  bool BetweenSteps(Ticks elapsed) {
    if (signals_.Caught() != 0) return false;
    // The file is lost: rendering on (up to a day of it) would only keep the user waiting.
    if (output_.WriteFailed()) return false;
    if (render_->Skipping()) return true;  // on the way to a jump's place: neither shown nor heard
    while (keys_ != nullptr) {
      const std::optional<Command> command = keys_->Next(std::chrono::milliseconds(0));
      if (!command) break;
      if (*command == Command::kPause) {
        if (!Pause(elapsed)) return false;
        continue;
      }
      if (!Obey(*command, elapsed)) return false;
      if (Moves(*command)) break;  // the keys after it act from the new place
    }
    display_.Draw(elapsed, State(), false, false);
    return true;
  }

  // What the position line shows now.
  SongState State() const {
    SongState s;
    s.looping = looping_ && !song_.length;
    s.pass = render_ != nullptr ? static_cast<int>(PassEndsSeen()) + 1 : 1;
    s.passes = song_.passes;
    s.total = End();
    s.channels = ChannelsText(muted_, song_.channels);
    return s;
  }

  Ending ending() const { return ending_; }
  bool toTheEnd() const { return toTheEnd_; }
  const std::optional<Ticks>& restartAt() const { return restartAt_; }

 private:
  // A song that loops plays for as long as anyone listens.
  static constexpr Ticks kForever = 1000ULL * 3600 * machine::kTicksPerSecond;

  static bool Moves(Command c) {
    switch (c) {
      case Command::kPreviousOrder:
      case Command::kNextOrder:
      case Command::kBack:
      case Command::kForward:
      case Command::kPreviousFile:
      case Command::kNextFile:
      case Command::kQuit:
      case Command::kPause:
        return true;
      default:
        return false;
    }
  }

  std::size_t PassEndsSeen() const { return render_->Watch().PassEnds().size(); }
  // Where the song ends: the time asked for, or the passes measured; past them (a song looped
  // on, then let go) the end of the lap playing. None while it loops.
  Ticks End() const {
    if (song_.length) return *song_.length;
    const std::size_t seen = render_ != nullptr ? PassEndsSeen() : 0;
    if (!looping_ && seen < static_cast<std::size_t>(song_.passes)) return map_.length;
    if (seen == 0 || map_.lapLength == 0) return map_.length;
    return render_->Watch().PassEnds().back() - render_->RenderStart() + map_.lapLength;
  }
  Ticks JumpEnd() const { return looping_ && !song_.length ? kForever : End(); }

  // The device plays silence and the render waits, until space again, a key that moves (which
  // goes on playing, from its place), or a signal. False when the render is to end.
  bool Pause(Ticks elapsed) {
    output_.SetPaused(true);
    display_.Draw(elapsed, State(), true, true);
    bool goOn = true;
    for (;;) {
      if (signals_.Caught() != 0) {
        goOn = false;
        break;
      }
      const std::optional<Command> next = keys_->Next(std::chrono::milliseconds(100));
      if (!next && !keys_->Live()) break;  // no key will ever end the pause: play on
      if (!next) {
        display_.Draw(elapsed, State(), true, false);  // the terminal may have changed its width
        continue;
      }
      if (!Moves(*next)) {
        Obey(*next, elapsed, true);
        continue;
      }
      if (*next != Command::kPause) keys_->PutBack(*next);
      break;
    }
    output_.SetPaused(false);
    return goOn;
  }

  void SetMuted(ChannelSet muted) {
    muted_ = muted;
    render_->Card().SetMutedVoices(muted_);
  }

  // False when the render is to end (for good, or to start again elsewhere).
  bool Obey(Command command, Ticks elapsed, bool paused = false) {
    constexpr Ticks kSeek = kSeekSeconds * machine::kTicksPerSecond;
    if (looping_) map_.Extend(elapsed + 2 * kSeek);
    // The order position playing is the last to begin at or before now.
    const auto next = std::upper_bound(map_.orderStarts.begin(), map_.orderStarts.end(), elapsed);
    const bool wasSolo = soloNext_;
    soloNext_ = false;
    switch (command) {
      case Command::kLouder:
      case Command::kQuieter:
        gain_.Set(gain_.TenthsDb() + (command == Command::kLouder ? 10 : -10) * kVolumeStepDb);
        break;
      case Command::kLoop:
        if (song_.length) break;  // --seconds: the time asked for ends it either way
        looping_ = !looping_;
        render_->SetPasses(looping_ ? 0 : song_.passes);
        render_->SetLimit(PassLimit());
        break;
      case Command::kSolo:
        soloNext_ = true;
        break;
      case Command::kHelp:
        display_.Help();
        break;
      case Command::kNextOrder:
        // Past the last order position of the pass (--seconds longer than one pass) the next
        // place is the end.
        return JumpForwardTo(next != map_.orderStarts.end() ? *next : JumpEnd());
      case Command::kForward:
        return JumpForwardTo(elapsed + kSeek);
      case Command::kPreviousOrder: {
        // The start of the one before the order position playing (the song's start at most).
        const auto index = next - map_.orderStarts.begin();
        restartAt_ = index >= 2 ? map_.orderStarts[static_cast<std::size_t>(index - 2)] : 0;
        return false;
      }
      case Command::kBack:
        restartAt_ = elapsed > kSeek ? elapsed - kSeek : 0;
        return false;
      case Command::kNextFile:
        ending_ = Ending::kNextFile;
        return false;
      case Command::kPreviousFile:
        ending_ = Ending::kPreviousFile;
        return false;
      case Command::kQuit:
        ending_ = Ending::kQuit;
        return false;
      case Command::kPause:
        break;  // the caller's
      default: {
        const int channel = ChannelOf(command);
        if (channel == 0 || channel > song_.channels) break;  // a channel it does not have
        const ChannelSet bit = ChannelSet{1} << (channel - 1);
        const ChannelSet all =
            song_.channels >= 32 ? ~ChannelSet{0} : (ChannelSet{1} << song_.channels) - 1;
        if (!wasSolo) {
          SetMuted(muted_ ^ bit);
        } else {
          // Solo again on the channel heard alone: every channel again.
          SetMuted((muted_ & all) == (all & ~bit) ? 0 : all & ~bit);
        }
        break;
      }
    }
    display_.Draw(elapsed, State(), paused, true);
    return true;
  }

  // On in this render, unheard up to the place; past the end, the end.
  bool JumpForwardTo(Ticks target) {
    if (target >= JumpEnd()) {
      toTheEnd_ = true;
      return false;
    }
    render_->SkipTo(target);
    output_.Discard();
    return true;
  }

  SongMap& map_;
  Song song_;
  bool looping_;
  ChannelSet muted_;
  bool soloNext_ = false;
  Output& output_;
  Gain& gain_;
  KeyReader* keys_;
  PositionDisplay& display_;
  host::InterruptSignals& signals_;
  host::ModuleRender* render_ = nullptr;
  std::optional<Ticks> restartAt_;
  Ending ending_ = Ending::kPlayed;
  bool toTheEnd_ = false;
};

}  // namespace

Session::Session(Output& output, Gain& gain, host::InterruptSignals& signals,
                 SessionSettings settings)
    : output_(output), gain_(gain), signals_(signals), settings_(settings) {}

Session::~Session() = default;

Ending Session::Play(const std::filesystem::path& file, int number, int count) {
  host::ModuleRenderConfig config;
  config.file = file;
  config.rules = settings_.rules;
  std::string error;

  // The unheard pass: the song's length, and where its order positions begin.
  host::ModuleRender render(config);
  if (!render.Load(&error)) {
    Report(file, error);
    return Ending::kFailed;
  }
  signals_.Watch(render.Pc());
  const host::ModuleSummary summary = render.Summary();
  const int passes = std::max(settings_.passes, 1);  // a song played until stopped: one
  SongMap map;
  render.SetPasses(passes);
  map.length = render.MeasurePasses(static_cast<Ticks>(passes) * kLongestPass);
  if (signals_.Caught() != 0) return Ending::kStopped;
  map.start = render.RenderStart();
  map.passEnds = render.Watch().PassEnded();
  {
    std::vector<host::RowRead> rows = render.Watch().Rows();
    const std::vector<host::RowRead>& later = render.Watch().LaterRows();
    rows.insert(rows.end(), later.begin(), later.end());
    int order = -1;
    for (const host::RowRead& row : rows)
      if (row.where.orderPosition != order) {
        order = row.where.orderPosition;
        map.orderStarts.push_back(map.orderStarts.empty() ? 0 : row.at - map.start);
      }
    // The loop: from the first reading of the row that ended the first pass to its second.
    const std::vector<Ticks>& ends = render.Watch().PassEnds();
    const std::vector<host::RowRead>& first = render.Watch().Rows();
    const host::RowRead* repeated = nullptr;
    if (!ends.empty() && !first.empty()) {
      // The row read at the first pass's end is the first whose place was played already.
      const RowPosition at = render.Watch().RepeatedRow();
      for (const host::RowRead& row : first)
        if (row.where.orderPosition == at.orderPosition && row.where.row == at.row) {
          repeated = &row;
          break;
        }
    }
    if (repeated != nullptr) {
      map.lapLength = ends.front() - repeated->at;
      int lapOrder = -1;
      for (const host::RowRead* row = repeated; row != first.data() + first.size(); ++row)
        if (row->where.orderPosition != lapOrder) {
          lapOrder = row->where.orderPosition;
          map.lapOrderStarts.push_back(row->at - repeated->at);
        }
      map.nextLapStart = map.length;
    }
  }

  if (count > 1) std::printf("file      %s (%d of %d)\n", file.c_str(), number, count);
  PrintSummary(summary);
  if (!summary.notice.empty()) Report(file, summary.notice);
  const std::string how = !map.passEnds           ? " (it does not repeat within ten minutes)"
                          : settings_.passes == 0 ? " (one pass; it plays on until stopped)"
                          : passes > 1            ? " (" + std::to_string(passes) + " passes)"
                                                  : " (one pass)";
  std::printf("length    %s%s\n", Clock(map.length).c_str(), how.c_str());
  std::fflush(stdout);
  if (settings_.info) return Ending::kPlayed;

  // The channels heard: those --solo names (all without it), less those --mute names.
  const int channels = summary.channels;
  const ChannelSet all = channels >= 32 ? ~ChannelSet{0} : (ChannelSet{1} << channels) - 1;
  if (((settings_.muted | settings_.solo) & ~all) != 0)
    std::fprintf(stderr, "gusplay: %s: --mute and --solo name channels it does not have (%d)\n",
                 file.c_str(), channels);
  Playback::Song song;
  song.length = settings_.length;
  song.passes = passes;
  song.channels = channels;
  song.muted = ((settings_.solo != 0 ? all & ~settings_.solo : 0) | settings_.muted) & all;
  song.looping = settings_.passes == 0;

  if (!output_.BeginModule(summary, file, &error)) {
    std::fflush(stdout);
    std::fprintf(stderr, "gusplay: %s\n", error.c_str());
    return Ending::kCannotWrite;
  }
  render.SetPartsSink(output_.Parts());
  // Keys only where the sound is heard as it plays.
  if (output_.Paced() && !terminal_) {
    terminal_ = std::make_unique<Terminal>();
    if (terminal_->TakesKeys()) keys_ = std::make_unique<KeyReader>(*terminal_);
  }

  PositionDisplay display(settings_.display, gain_, summary.songLength);
  if (keys_) display.KeyLine();
  gain_.Restart();
  Playback playback(map, song, output_, gain_, keys_.get(), display, signals_);
  Ticks from = 0;  // where the render begins to be heard
  Ticks played = 0;
  bool wholePass = false;
  for (;;) {
    render.SkipTo(from);
    playback.Begin(render);
    played = render.Render(
        settings_.length, playback.PassLimit(), output_.Sink(),
        [&display](const host::RowRead& row) { display.NoteRow(row); },
        [&playback](Ticks elapsed) { return playback.BetweenSteps(elapsed); });
    if (signals_.Caught() != 0) {
      display.End();
      output_.Discard();
      return Ending::kStopped;
    }
    if (output_.WriteFailed()) {
      display.End();
      return Ending::kWriteFailed;
    }
    if (playback.restartAt() && playback.ending() == Ending::kPlayed) {
      from = *playback.restartAt();
      output_.Discard();
      continue;
    }
    wholePass = !settings_.length && render.Watch().PassEnded();
    break;
  }
  const Ending ending = playback.ending();
  if (ending != Ending::kPlayed) output_.Discard();
  display.Draw(played, playback.State(), false, true);
  display.End();

  const std::string passesPlayed =
      " (" + std::to_string(render.Watch().PassEnds().size()) + " passes)";
  const char* how2 = ending == Ending::kQuit                                          ? " (stopped)"
                     : ending == Ending::kNextFile || ending == Ending::kPreviousFile ? " (skipped)"
                     : playback.toTheEnd()                  ? " (skipped to the end)"
                     : settings_.length                     ? ""
                     : !wholePass                           ? " (ten minutes, the longest)"
                     : render.Watch().PassEnds().size() > 1 ? passesPlayed.c_str()
                                                            : " (one pass)";
  std::printf("played    %s%s\n", Clock(played).c_str(), how2);
  std::fflush(stdout);
  if (const std::uint64_t clipped = gain_.Clipped(); clipped != 0) {
    const std::uint64_t samples = std::max<std::uint64_t>(gain_.Samples(), 1);
    std::fprintf(stderr,
                 "gusplay: %s: the gain clipped %" PRIu64 " of %" PRIu64
                 " samples (%.3f %%); at most %s plays it without clipping\n",
                 file.c_str(), clipped, samples,
                 100.0 * static_cast<double>(clipped) / static_cast<double>(samples),
                 Decibels(gain_.HeadroomTenthsDb()).c_str());
  }
  return ending;
}

}  // namespace qex::gusplay
