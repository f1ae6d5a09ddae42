#include "tools/gusplay/session.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "host/common/module_render.h"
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

Session::Session(Output& output, Gain& gain, host::InterruptSignals& signals,
                 SessionSettings settings)
    : output_(output), gain_(gain), signals_(signals), settings_(settings) {}

Ending Session::Play(const std::filesystem::path& file, int number, int count) {
  host::ModuleRenderConfig config;
  config.file = file;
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
  std::printf("length    %s%s\n", Clock(map.length).c_str(),
              map.passEnds ? " (one pass)" : " (it does not repeat within ten minutes)");
  std::fflush(stdout);
  output_.Begin();
  // Keys only where the sound is heard as it plays.
  if (output_.Paced() && !terminalKeys_) {
    terminalKeys_.emplace();
    if (terminalKeys_->TakesKeys()) terminal_ = &*terminalKeys_;
  }

  const Ticks total = settings_.length ? *settings_.length : map.length;
  Screen screen(settings_.display);
  if (terminal_ != nullptr)
    screen.Print(KeyLine(static_cast<std::size_t>(TerminalColumns(STDERR_FILENO))));
  gain_.Restart();

  Ending ending = Ending::kPlayed;
  bool toTheEnd = false;  // a jump went past the end
  bool wholePass = false;
  Ticks played = 0;
  Ticks from = 0;  // where the render begins to be heard
  KeyDecoder keys;
  std::deque<Command> queued;  // read, and not obeyed yet
  bool paused = false;
  std::uint64_t clipsSeen = 0;
  Wall::time_point lastClip{}, lastDraw{};
  host::RowRead lastRow{};

  auto draw = [&](Ticks elapsed, bool now) {
    if (!settings_.display) return;
    const Wall::time_point wall = Wall::now();
    if (!now && wall - lastDraw < std::chrono::milliseconds(100)) return;
    lastDraw = wall;
    if (const std::uint64_t clips = gain_.Clipped(); clips != clipsSeen) {
      clipsSeen = clips;
      lastClip = wall;
    }
    Position p;
    p.orderPosition = lastRow.where.orderPosition;
    p.songLength = summary.songLength;
    p.pattern = lastRow.where.pattern;
    p.row = lastRow.where.row;
    p.elapsed = elapsed;
    p.total = total;
    p.gainTenthsDb = gain_.TenthsDb();
    p.clipping = clipsSeen != 0 && wall - lastClip < std::chrono::seconds(1);
    p.paused = paused;
    screen.Line(PositionLine(p, static_cast<std::size_t>(TerminalColumns(STDERR_FILENO))));
  };

  for (;;) {
    host::ModuleRender render(config);
    if (!render.Load(&error)) {  // it loaded a moment ago: the file changed
      screen.End();
      Report(file, error);
      return Ending::kFailed;
    }
    signals_.Watch(render.Pc());
    SkipSink skip(output_.Sink());
    skip.SkipUntil(map.Frames(from));
    std::optional<Ticks> restartAt;

    // The keys, between steps of the render. Answers false to end the render.
    auto readCommands = [&](std::chrono::milliseconds wait) {
      std::vector<Command> commands = keys.Feed(terminal_->ReadKeys(wait));
      if (keys.Pending()) {
        // An Esc: the rest of a key's sequence follows at once, or it was the Esc key.
        const std::vector<Command> more =
            keys.Feed(terminal_->ReadKeys(std::chrono::milliseconds(30)));
        commands.insert(commands.end(), more.begin(), more.end());
        if (keys.Pending()) {
          const std::vector<Command> flushed = keys.Flush();
          commands.insert(commands.end(), flushed.begin(), flushed.end());
        }
      }
      return commands;
    };
    auto jumpForwardTo = [&](Ticks target) {
      if (target >= total) {
        toTheEnd = true;
        return false;
      }
      skip.SkipUntil(map.Frames(target));
      output_.Discard();
      return true;
    };
    auto obey = [&](Command command, Ticks elapsed) {
      switch (command) {
        case Command::kLouder:
        case Command::kQuieter:
          gain_.Set(gain_.TenthsDb() + (command == Command::kLouder ? 10 : -10) * kVolumeStepDb);
          draw(elapsed, true);
          return true;
        case Command::kNextOrder: {
          const auto next =
              std::upper_bound(map.orderStarts.begin(), map.orderStarts.end(), elapsed);
          return jumpForwardTo(next != map.orderStarts.end() ? *next : total);
        }
        case Command::kForward:
          return jumpForwardTo(elapsed + kSeekSeconds * machine::kTicksPerSecond);
        case Command::kPreviousOrder: {
          // The start of the order position before the one playing.
          const auto next =
              std::upper_bound(map.orderStarts.begin(), map.orderStarts.end(), elapsed);
          const auto index = next - map.orderStarts.begin();
          restartAt = index >= 2 ? map.orderStarts[static_cast<std::size_t>(index - 2)] : 0;
          return false;
        }
        case Command::kBack: {
          const Ticks step = kSeekSeconds * machine::kTicksPerSecond;
          restartAt = elapsed > step ? elapsed - step : 0;
          return false;
        }
        case Command::kNextFile:
          ending = Ending::kNextFile;
          return false;
        case Command::kPreviousFile:
          ending = Ending::kPreviousFile;
          return false;
        case Command::kQuit:
          ending = Ending::kQuit;
          return false;
        case Command::kPause:
          return true;  // answered by the caller
      }
      return true;
    };
    // The next key, from those read already or else from the terminal.
    auto nextCommand = [&](std::chrono::milliseconds wait) -> std::optional<Command> {
      if (queued.empty())
        for (const Command command : readCommands(wait)) queued.push_back(command);
      if (queued.empty()) return std::nullopt;
      const Command command = queued.front();
      queued.pop_front();
      return command;
    };
    auto betweenSteps = [&](Ticks elapsed) {
      if (signals_.Caught() != 0) return false;
      if (skip.Skipping()) return true;  // on the way to a jump's place: neither shown nor heard
      while (terminal_ != nullptr) {
        const std::optional<Command> command = nextCommand(std::chrono::milliseconds(0));
        if (!command) break;
        if (*command == Command::kPause) {
          // Paused: the device plays silence and the render waits, until space again, a key that
          // moves (which goes on playing, from its place), or a signal.
          paused = true;
          output_.SetPaused(true);
          draw(elapsed, true);
          bool goOn = true;
          for (;;) {
            if (signals_.Caught() != 0) {
              goOn = false;
              break;
            }
            const std::optional<Command> next = nextCommand(std::chrono::milliseconds(100));
            if (!next) {
              draw(elapsed, false);  // the terminal may have changed its width
              continue;
            }
            if (*next == Command::kLouder || *next == Command::kQuieter) {
              obey(*next, elapsed);
              continue;
            }
            if (*next != Command::kPause) queued.push_front(*next);
            break;
          }
          paused = false;
          output_.SetPaused(false);
          if (!goOn) return false;
          continue;
        }
        const bool moves = *command != Command::kLouder && *command != Command::kQuieter;
        if (!obey(*command, elapsed)) return false;
        if (moves) break;  // the keys after it act from the new place
      }
      draw(elapsed, false);
      return true;
    };

    played = render.Render(
        settings_.length, kLongestPass, &skip,
        [&lastRow](const host::RowRead& row) { lastRow = row; }, betweenSteps);
    if (signals_.Caught() != 0) {
      screen.End();
      output_.Discard();
      return Ending::kStopped;
    }
    if (restartAt && ending == Ending::kPlayed) {
      from = *restartAt;
      output_.Discard();
      continue;
    }
    wholePass = !settings_.length && render.Watch().PassEnded();
    break;
  }
  if (ending != Ending::kPlayed) output_.Discard();
  draw(played, true);
  screen.End();

  const char* how = ending == Ending::kQuit                                          ? " (stopped)"
                    : ending == Ending::kNextFile || ending == Ending::kPreviousFile ? " (skipped)"
                    : toTheEnd         ? " (skipped to the end)"
                    : settings_.length ? ""
                    : wholePass        ? " (one pass)"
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
