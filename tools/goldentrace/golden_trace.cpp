#include "tools/goldentrace/golden_trace.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include "host/music/module_render.h"
#include "machine/gf1_registers.h"
#include "machine/time.h"
#include "player/module_loader.h"
#include "player/tick_engine.h"

namespace qex::goldentrace {

namespace {

// The longest golden file read back: a trace of 8 channels over 30 s is about 1 MB.
constexpr std::uintmax_t kLongestGoldenBytes = 16 * 1024 * 1024;

std::string Hex(unsigned value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

std::string TickLine(std::size_t tick, const TickTrace& t) {
  std::string line = std::to_string(tick) + ' ' + std::to_string(t.order) + ' ' +
                     std::to_string(t.row) + ' ' + std::to_string(t.speed) + ' ' +
                     std::to_string(t.tempo);
  for (const ChannelTrace& c : t.channels) {
    line += " | " + std::to_string(c.period) + ' ' + std::to_string(c.volume) + ' ' +
            std::to_string(c.sample) + ' ' + Hex(c.frequency, 4) + ' ' + Hex(c.ramp, 2);
  }
  return line;
}

// The words of a line, split at spaces.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// A whole word as a number up to `most`, in the base given.
template <typename T>
bool Number(std::string_view word, unsigned long most, T* value, int base = 10) {
  unsigned long n = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), n, base);
  if (ec != std::errc{} || end != word.data() + word.size() || word.empty() || n > most)
    return false;
  *value = static_cast<T>(n);
  return true;
}

// "name: expected E, actual A" for a value that moved.
template <typename T>
void Moved(std::vector<std::string>* lines, std::size_t* count, std::size_t limit,
           const std::string& where, const char* name, T expected, T actual, int hexDigits = 0) {
  if (expected == actual) return;
  if (++*count > limit) return;
  auto show = [hexDigits](T v) {
    return hexDigits > 0 ? "0x" + Hex(static_cast<unsigned>(v), hexDigits) : std::to_string(v);
  };
  lines->push_back(where + name + ": expected " + show(expected) + ", actual " + show(actual));
}

}  // namespace

bool TraceModule(const std::filesystem::path& module, int seconds, Trace* trace,
                 std::string* error) {
  *trace = Trace{};
  trace->module = module.filename().string();
  trace->seconds = seconds;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(module, ec)) {
    *error = "'" + module.string() + "' is not a readable file";
    return false;
  }
  host::ModuleRenderConfig config;
  config.file = module;
  host::ModuleRender render(config);
  std::string reason;
  if (!render.Load(&reason)) {
    // A module the player refuses has a golden too: the refusal is its behaviour.
    trace->refused = reason;
    return true;
  }
  trace->channels = Module.channelCount;
  const machine::Gf1& card = render.Card();
  render.OnTick([trace, &card](machine::Ticks) {
    const SequencerState& q = Sequencer;
    TickTrace t;
    t.order = q.lastRowRead.orderPosition;
    t.row = q.lastRowRead.row;
    t.speed = q.speed;
    t.tempo = q.tempo;
    for (int c = 0; c < trace->channels; ++c) {
      const ChannelState& channel = q.channels[static_cast<std::size_t>(c)];
      const machine::Gf1::VoiceSnapshot voice = card.Voice(c);
      // The ramp runs towards its end bound, or towards its start bound when it decreases.
      const bool down = (voice.rampControl & machine::gf1::ramp_control::kDecreasing) != 0;
      t.channels.push_back({channel.period, channel.volume, channel.sample, voice.frequencyControl,
                            down ? voice.rampStart : voice.rampEnd});
    }
    trace->ticks.push_back(std::move(t));
  });
  const machine::Ticks length =
      machine::Ticks{static_cast<std::uint64_t>(seconds)} * machine::kTicksPerSecond;
  render.Render(length, length, nullptr);
  return true;
}

std::string FormatTrace(const Trace& trace) {
  std::string text =
      "# Golden trace of " + trace.module + ": the first " + std::to_string(trace.seconds) +
      " s through the module player and the GF1 card model.\n"
      "# Made by `goldentrace --rebaseline`; checked by the test suite. Do not edit by hand.\n"
      "# One line per player tick whose values differ from the tick before it (ticks from 1):\n"
      "#   tick order row speed tempo, then per channel (0 first, on voice 0):\n"
      "#   | period volume sample frequency ramp\n"
      "# frequency and ramp: the voice's frequency control and volume-ramp target on the card, in "
      "hex.\n";
  text += "module " + trace.module + "\n";
  text += "seconds " + std::to_string(trace.seconds) + "\n";
  if (!trace.refused.empty()) {
    text += "refused " + trace.refused + "\n";
    return text;
  }
  text += "channels " + std::to_string(trace.channels) + "\n";
  text += "ticks " + std::to_string(trace.ticks.size()) + "\n";
  for (std::size_t i = 0; i < trace.ticks.size(); ++i) {
    if (i > 0 && trace.ticks[i] == trace.ticks[i - 1]) continue;
    text += TickLine(i + 1, trace.ticks[i]) + "\n";
  }
  return text;
}

bool ParseTrace(std::string_view text, Trace* trace, std::string* error) {
  *trace = Trace{};
  std::size_t lineNumber = 0;
  std::size_t tickCount = 0;
  bool haveTicks = false, haveModule = false, haveSeconds = false, haveChannels = false;
  TickTrace last;
  auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  while (!text.empty()) {
    const std::size_t newline = text.find('\n');
    if (newline == std::string_view::npos) {
      ++lineNumber;
      return fail("the file ends inside a line");
    }
    const std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline + 1);
    ++lineNumber;
    if (line.empty() || line[0] == '#') continue;
    const std::size_t space = line.find(' ');
    const std::string_view key = line.substr(0, space);
    const std::string_view rest = space == std::string_view::npos ? "" : line.substr(space + 1);
    if (key == "module") {
      if (haveModule || rest.empty()) return fail("a second or empty module line");
      trace->module = rest;
      haveModule = true;
    } else if (key == "seconds") {
      if (haveSeconds || !Number(rest, 3600, &trace->seconds))
        return fail("seconds needs a number up to 3600, once");
      haveSeconds = true;
    } else if (key == "refused") {
      if (!trace->refused.empty() || haveChannels || rest.empty())
        return fail("a refused line only once, in place of channels and ticks");
      trace->refused = rest;
    } else if (key == "channels") {
      if (haveChannels || !trace->refused.empty() ||
          !Number(rest, kMaxChannels, &trace->channels) || trace->channels == 0)
        return fail("channels needs a number from 1 to 8, once");
      haveChannels = true;
    } else if (key == "ticks") {
      if (!haveChannels || haveTicks || !Number(rest, 1'000'000, &tickCount))
        return fail("ticks needs a number, once, after channels");
      haveTicks = true;
      trace->ticks.reserve(tickCount);
    } else {
      if (!haveTicks)
        return fail("a tick line before the module, seconds, channels and ticks lines");
      const std::vector<std::string_view> w = Words(line);
      const std::size_t expectedWords = 5 + 6 * static_cast<std::size_t>(trace->channels);
      if (w.size() != expectedWords)
        return fail("a tick line needs " + std::to_string(expectedWords) + " fields, not " +
                    std::to_string(w.size()));
      std::size_t tick = 0;
      TickTrace t;
      if (!Number(w[0], tickCount, &tick) || tick <= trace->ticks.size())
        return fail("the tick number is not above the last one and up to the tick count");
      if (trace->ticks.empty() && tick != 1) return fail("the first tick line is not tick 1");
      if (!Number(w[1], 255, &t.order) || !Number(w[2], 255, &t.row) ||
          !Number(w[3], 255, &t.speed) || !Number(w[4], 255, &t.tempo))
        return fail("order, row, speed and tempo need numbers up to 255");
      for (int c = 0; c < trace->channels; ++c) {
        const std::size_t at = 5 + 6 * static_cast<std::size_t>(c);
        ChannelTrace ch;
        if (w[at] != "|" || !Number(w[at + 1], 0xFFFF, &ch.period) ||
            !Number(w[at + 2], 255, &ch.volume) || !Number(w[at + 3], 255, &ch.sample) ||
            !Number(w[at + 4], 0xFFFF, &ch.frequency, 16) || !Number(w[at + 5], 0xFF, &ch.ramp, 16))
          return fail("channel " + std::to_string(c) +
                      " needs '| period volume sample frequency ramp'");
        t.channels.push_back(ch);
      }
      // The ticks the file leaves out hold the values of the line before.
      while (trace->ticks.size() + 1 < tick) trace->ticks.push_back(last);
      trace->ticks.push_back(t);
      last = t;
    }
  }
  if (!haveModule || !haveSeconds) return fail("the module or seconds line is missing");
  if (trace->refused.empty() && !haveTicks) return fail("the channels or ticks line is missing");
  if (haveTicks && trace->ticks.empty() && tickCount > 0) return fail("no tick lines");
  while (trace->ticks.size() < tickCount) trace->ticks.push_back(last);
  return true;
}

std::vector<std::string> CompareTraces(const Trace& expected, const Trace& actual,
                                       std::size_t limit) {
  std::vector<std::string> lines;
  std::size_t count = 0;
  Moved(&lines, &count, limit, "", "seconds traced", expected.seconds, actual.seconds);
  if (expected.refused != actual.refused) {
    auto describe = [](const Trace& t) {
      return t.refused.empty() ? std::string("it plays") : "refused (" + t.refused + ")";
    };
    lines.push_back("the module: expected " + describe(expected) + ", actual " + describe(actual));
    return lines;
  }
  Moved(&lines, &count, limit, "", "channels", expected.channels, actual.channels);
  if (expected.channels != actual.channels) return lines;
  const std::size_t common = std::min(expected.ticks.size(), actual.ticks.size());
  std::size_t lastTick = 0;
  for (std::size_t i = 0; i < common; ++i) {
    const TickTrace& e = expected.ticks[i];
    const TickTrace& a = actual.ticks[i];
    if (e == a) continue;
    lastTick = i + 1;
    const std::string where = "tick " + std::to_string(i + 1) + " (order " +
                              std::to_string(e.order) + ", row " + std::to_string(e.row) + "): ";
    Moved(&lines, &count, limit, where, "order", e.order, a.order);
    Moved(&lines, &count, limit, where, "row", e.row, a.row);
    Moved(&lines, &count, limit, where, "speed", e.speed, a.speed);
    Moved(&lines, &count, limit, where, "tempo", e.tempo, a.tempo);
    for (std::size_t c = 0; c < e.channels.size(); ++c) {
      const ChannelTrace& ec = e.channels[c];
      const ChannelTrace& ac = a.channels[c];
      const std::string channel = where + "channel " + std::to_string(c) + " ";
      Moved(&lines, &count, limit, channel, "period", ec.period, ac.period);
      Moved(&lines, &count, limit, channel, "volume", ec.volume, ac.volume);
      Moved(&lines, &count, limit, channel, "sample", ec.sample, ac.sample);
      Moved(&lines, &count, limit, channel, "frequency", ec.frequency, ac.frequency, 4);
      Moved(&lines, &count, limit, channel, "ramp", ec.ramp, ac.ramp, 2);
    }
  }
  if (count > limit)
    lines.push_back("... and " + std::to_string(count - limit) + " more differences, up to tick " +
                    std::to_string(lastTick));
  if (expected.ticks.size() != actual.ticks.size())
    lines.push_back("ticks: expected " + std::to_string(expected.ticks.size()) + ", actual " +
                    std::to_string(actual.ticks.size()));
  return lines;
}

std::filesystem::path GoldenPathFor(const std::filesystem::path& goldenDirectory,
                                    const std::filesystem::path& module) {
  return goldenDirectory / (module.stem().string() + ".golden");
}

bool ListModules(const std::filesystem::path& directory,
                 std::vector<std::filesystem::path>* modules, std::string* error) {
  modules->clear();
  std::error_code ec;
  for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().extension() == ".mod") modules->push_back(it->path());
  }
  if (ec) {
    *error = "cannot read the module directory '" + directory.string() + "': " + ec.message();
    return false;
  }
  std::sort(modules->begin(), modules->end());
  return true;
}

std::vector<std::filesystem::path> ListGoldens(const std::filesystem::path& directory) {
  std::vector<std::filesystem::path> goldens;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(directory, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->path().extension() == ".golden") goldens.push_back(it->path());
  }
  std::sort(goldens.begin(), goldens.end());
  return goldens;
}

bool CheckModule(const std::filesystem::path& module, const std::filesystem::path& goldenDirectory,
                 std::size_t limit, std::vector<std::string>* differences, std::string* error) {
  differences->clear();
  const std::filesystem::path golden = GoldenPathFor(goldenDirectory, module);
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(golden, ec);
  if (ec || size > kLongestGoldenBytes) {
    *error = "no readable golden '" + golden.string() + "' (make it with goldentrace --rebaseline)";
    return false;
  }
  std::ifstream in(golden, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in) {
    *error = "cannot read '" + golden.string() + "'";
    return false;
  }
  Trace expected, actual;
  if (!ParseTrace(text.str(), &expected, error)) {
    *error = golden.string() + ": " + *error;
    return false;
  }
  if (!TraceModule(module, kTraceSeconds, &actual, error)) return false;
  *differences = CompareTraces(expected, actual, limit);
  return true;
}

}  // namespace qex::goldentrace
