#pragma once
// Golden traces of real songs: what the module player and the GF1 card model do, tick by tick,
// over the first seconds of a MOD module, as plain text that lives in the repository and a
// comparison that names the first values that moved.
//
// The trace reads the player's state after every PlayerTick (the sequencer's position, speed and
// tempo, each channel's period, volume and sample) and, for each channel, its voice on the card
// (frequency control and the target of the volume ramp). The player's state names a fault in
// musical terms (period 428 became 429 on channel 2 at order 3 row 17) where a list of register
// writes would name a port; the two card values still catch a fault in the conversion of a period
// or a volume to the card's registers.
//
// One thread; a trace attaches a PC of its own to the platform operations (see ModuleRender).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace qex::goldentrace {

// The length of every golden trace: the first 30 s of the song.
inline constexpr int kTraceSeconds = 30;

struct ChannelTrace {
  std::uint16_t period = 0;
  std::uint8_t volume = 0;
  std::uint8_t sample = 0;
  std::uint16_t frequency = 0;  // the voice's frequency control
  std::uint8_t ramp = 0;        // the voice's volume-ramp target (the 8-bit ramp bound)
  friend bool operator==(const ChannelTrace&, const ChannelTrace&) = default;
};

// The state after one tick.
struct TickTrace {
  std::uint8_t order = 0;  // the order position and row of the last row read
  std::uint8_t row = 0;
  std::uint8_t speed = 0;
  std::uint8_t tempo = 0;
  std::vector<ChannelTrace> channels;
  friend bool operator==(const TickTrace&, const TickTrace&) = default;
};

struct Trace {
  std::string module;   // the module's file name
  std::string refused;  // why the player refused the module; empty when it played
  int seconds = 0;      // the time traced
  int channels = 0;
  std::vector<TickTrace> ticks;  // tick 1 (the first PlayerTick) is ticks[0]
  friend bool operator==(const Trace&, const Trace&) = default;
};

// Plays the module from its start for `seconds` and records every tick. A module the player
// refuses gives a trace with the reason in `refused` and no ticks; false (with a reason) only when
// the trace cannot be made at all.
bool TraceModule(const std::filesystem::path& module, int seconds, Trace* trace,
                 std::string* error);

// The golden file's text: a few comment lines, the header, then one line per tick whose values
// differ from the tick before it (the tick number first), so that a held note costs no lines.
std::string FormatTrace(const Trace& trace);
// Reads FormatTrace's text back; false with "line N: why" for anything else.
bool ParseTrace(std::string_view text, Trace* trace, std::string* error);

// The differences between a stored and a fresh trace, one line each, at most `limit` of them and
// then one line that counts the rest: "tick 37 (order 0, row 6): channel 2 period: expected 428,
// actual 429". Empty when the traces are equal.
std::vector<std::string> CompareTraces(const Trace& expected, const Trace& actual,
                                       std::size_t limit);

// The golden file of a module: DIR/<module's name without .mod>.golden.
std::filesystem::path GoldenPathFor(const std::filesystem::path& goldenDirectory,
                                    const std::filesystem::path& module);
// The *.mod files of a directory, sorted by name; false with a reason when it cannot be read.
bool ListModules(const std::filesystem::path& directory,
                 std::vector<std::filesystem::path>* modules, std::string* error);
// The *.golden files of a directory, sorted by name (none when it does not exist).
std::vector<std::filesystem::path> ListGoldens(const std::filesystem::path& directory);

// Traces the module and compares the trace with its golden file: the difference lines (empty
// when they agree); false with a reason when the golden is missing or unreadable or the module
// cannot be traced.
bool CheckModule(const std::filesystem::path& module, const std::filesystem::path& goldenDirectory,
                 std::size_t limit, std::vector<std::string>* differences, std::string* error);

}  // namespace qex::goldentrace
