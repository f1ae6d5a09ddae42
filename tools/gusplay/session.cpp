#include "tools/gusplay/session.h"

#include <unistd.h>

#include <algorithm>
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
  Ticks start = 0;   // the render's start on its clock (every render of the module starts alike)
  Ticks length = 0;  // one pass, or the ten minutes
  bool passEnds = false;
  // Where the order positions of the pass begin, from the start, in the order they play (the
  // first at 0, not at the first row's tick).
  std::vector<Ticks> orderStarts;

  // The frames of sound before `t`.
  std::uint64_t Frames(Ticks t) const {
    return machine::OutputFramesBefore(start + t) - machine::OutputFramesBefore(start);
  }
};

// Drops the frames before a given frame, then passes the rest on: how a render reaches the place
// a jump goes to without being heard on the way.
class SkipSink : public machine::AudioSink {
 public:
  explicit SkipSink(machine::AudioSink* out) : out_(out) {}
  void WriteFrames(const std::int16_t* interleaved, std::size_t frames) override {
    const std::uint64_t drop = std::min<std::uint64_t>(frames, until_ > at_ ? until_ - at_ : 0);
    at_ += drop;
    frames -= static_cast<std::size_t>(drop);
    if (frames > 0 && out_ != nullptr) out_->WriteFrames(interleaved + drop * 2, frames);
    at_ += frames;
  }
  void SkipUntil(std::uint64_t frame) { until_ = frame; }
  bool Skipping() const { return at_ < until_; }

 private:
  machine::AudioSink* out_;
  std::uint64_t at_ = 0;
  std::uint64_t until_ = 0;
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

// The position line of one module: redrawn at most ten times a second unless asked at once,
// with "clipped" for a second after the gain last clipped.
class PositionDisplay {
 public:
  PositionDisplay(bool on, const Gain& gain, int songLength, Ticks total)
      : screen_(on), on_(on), gain_(gain), songLength_(songLength), total_(total) {}

  void KeyLine() { screen_.Print(gusplay::KeyLine(Columns())); }
  void NoteRow(const host::RowRead& row) { row_ = row; }
  void Draw(Ticks elapsed, bool paused, bool now) {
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
    p.total = total_;
    p.gainTenthsDb = gain_.TenthsDb();
    p.clipping = clipsSeen_ != 0 && wall - lastClip_ < std::chrono::seconds(1);
    p.paused = paused;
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
  Ticks total_;
  host::RowRead row_{};
  Wall::time_point lastDraw_{}, lastClip_{};
  std::uint64_t clipsSeen_ = 0;
};

// One module heard, from the render's side: what the keys do between its steps, and how it
// ended. A render answers the keys until one ends it; a jump back ends it too, and the next
// render starts where restartAt says.
class Playback {
 public:
  Playback(const SongMap& map, Ticks total, Output& output, Gain& gain, KeyReader* keys,
           PositionDisplay& display, host::InterruptSignals& signals)
      : map_(map),
        total_(total),
        output_(output),
        gain_(gain),
        keys_(keys),
        display_(display),
        signals_(signals) {}

  // For one render, whose sound passes through `skip`.
  void Begin(SkipSink& skip) {
    skip_ = &skip;
    restartAt_.reset();
  }

  // Between the render's steps; false ends the render.
  bool BetweenSteps(Ticks elapsed) {
    if (signals_.Caught() != 0) return false;
    if (skip_->Skipping()) return true;  // on the way to a jump's place: neither shown nor heard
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
    display_.Draw(elapsed, false, false);
    return true;
  }

  Ending ending() const { return ending_; }
  bool toTheEnd() const { return toTheEnd_; }
  const std::optional<Ticks>& restartAt() const { return restartAt_; }

 private:
  static bool Moves(Command c) { return c != Command::kLouder && c != Command::kQuieter; }

  // The device plays silence and the render waits, until space again, a key that moves (which
  // goes on playing, from its place), or a signal. False when the render is to end.
  bool Pause(Ticks elapsed) {
    output_.SetPaused(true);
    display_.Draw(elapsed, true, true);
    bool goOn = true;
    for (;;) {
      if (signals_.Caught() != 0) {
        goOn = false;
        break;
      }
      const std::optional<Command> next = keys_->Next(std::chrono::milliseconds(100));
      if (!next && !keys_->Live()) break;  // no key will ever end the pause: play on
      if (!next) {
        display_.Draw(elapsed, true, false);  // the terminal may have changed its width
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

  // False when the render is to end (for good, or to start again elsewhere).
  bool Obey(Command command, Ticks elapsed, bool paused = false) {
    constexpr Ticks kSeek = kSeekSeconds * machine::kTicksPerSecond;
    // The order position playing is the last to begin at or before now.
    const auto next = std::upper_bound(map_.orderStarts.begin(), map_.orderStarts.end(), elapsed);
    switch (command) {
      case Command::kLouder:
      case Command::kQuieter:
        gain_.Set(gain_.TenthsDb() + (command == Command::kLouder ? 10 : -10) * kVolumeStepDb);
        display_.Draw(elapsed, paused, true);
        return true;
      case Command::kNextOrder:
        // Past the last order position of the pass (--seconds longer than one pass) the next
        // place is the end.
        return JumpForwardTo(next != map_.orderStarts.end() ? *next : total_);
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
    }
    return true;
  }

  // On in this render, unheard up to the place; past the end, the end.
  bool JumpForwardTo(Ticks target) {
    if (target >= total_) {
      toTheEnd_ = true;
      return false;
    }
    skip_->SkipUntil(map_.Frames(target));
    output_.Discard();
    return true;
  }

  const SongMap& map_;
  Ticks total_;
  Output& output_;
  Gain& gain_;
  KeyReader* keys_;
  PositionDisplay& display_;
  host::InterruptSignals& signals_;
  SkipSink* skip_ = nullptr;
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
  SongMap map;
  host::ModuleSummary summary;
  {
    host::ModuleRender probe(config);
    if (!probe.Load(&error)) {
      Report(file, error);
      return Ending::kFailed;
    }
    signals_.Watch(probe.Pc());
    summary = probe.Summary();
    map.length = probe.Render(std::nullopt, kLongestPass, nullptr);
    if (signals_.Caught() != 0) return Ending::kStopped;
    map.start = probe.RenderStart();
    map.passEnds = probe.Watch().PassEnded();
    int order = -1;
    for (const host::RowRead& row : probe.Watch().Rows())
      if (row.where.orderPosition != order) {
        order = row.where.orderPosition;
        map.orderStarts.push_back(map.orderStarts.empty() ? 0 : row.at - map.start);
      }
  }

  if (count > 1) std::printf("file      %s (%d of %d)\n", file.c_str(), number, count);
  PrintSummary(summary);
  if (!summary.notice.empty()) Report(file, summary.notice);
  std::printf("length    %s%s\n", Clock(map.length).c_str(),
              map.passEnds ? " (one pass)" : " (it does not repeat within ten minutes)");
  std::fflush(stdout);
  output_.Begin();
  // Keys only where the sound is heard as it plays.
  if (output_.Paced() && !terminal_) {
    terminal_ = std::make_unique<Terminal>();
    if (terminal_->TakesKeys()) keys_ = std::make_unique<KeyReader>(*terminal_);
  }

  const Ticks total = settings_.length ? *settings_.length : map.length;
  PositionDisplay display(settings_.display, gain_, summary.songLength, total);
  if (keys_) display.KeyLine();
  gain_.Restart();
  Playback playback(map, total, output_, gain_, keys_.get(), display, signals_);
  Ticks from = 0;  // where the render begins to be heard
  Ticks played = 0;
  bool wholePass = false;
  for (;;) {
    host::ModuleRender render(config);
    if (!render.Load(&error)) {  // it loaded a moment ago: the file changed
      display.End();
      Report(file, error);
      return Ending::kFailed;
    }
    signals_.Watch(render.Pc());
    SkipSink skip(output_.Sink());
    skip.SkipUntil(map.Frames(from));
    playback.Begin(skip);
    played = render.Render(
        settings_.length, kLongestPass, &skip,
        [&display](const host::RowRead& row) { display.NoteRow(row); },
        [&playback](Ticks elapsed) { return playback.BetweenSteps(elapsed); });
    if (signals_.Caught() != 0) {
      display.End();
      output_.Discard();
      return Ending::kStopped;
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
  display.Draw(played, false, true);
  display.End();

  const char* how = ending == Ending::kQuit                                          ? " (stopped)"
                    : ending == Ending::kNextFile || ending == Ending::kPreviousFile ? " (skipped)"
                    : playback.toTheEnd() ? " (skipped to the end)"
                    : settings_.length    ? ""
                    : wholePass           ? " (one pass)"
                                          : " (ten minutes, the longest)";
  std::printf("played    %s%s\n", Clock(played).c_str(), how);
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
