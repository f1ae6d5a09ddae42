#pragma once
// Watches the module player from inside its timer interrupt: notes every row the player reads,
// with its instant, and where one pass of the song ends: at the first row read at an order
// position and row that the pass has already played (or the time limit of whoever runs it). The
// rows a pattern loop (E6x) plays again are no repeat: they count as not yet played once the loop
// jumps back.
//
// Install after StartPlayback and Remove before StopPlayback, on the intro thread while the timer
// context does not run; the hook itself runs in the timer context; read the results on the intro
// thread between runs of the timer context.
#include <bitset>
#include <cstdint>
#include <functional>
#include <vector>

#include "machine/time.h"
#include "platform/timer.h"
#include "player/tick_engine.h"

namespace qex::host {

struct RowRead {
  RowPosition where;
  machine::Ticks at = 0;  // the instant of the tick that read it
};

class PassWatch {
 public:
  PassWatch() = default;
  PassWatch(const PassWatch&) = delete;
  PassWatch& operator=(const PassWatch&) = delete;
  ~PassWatch() { Remove(); }

  // Wraps the handler of interrupt 8 (the player's) so that every tick is watched after it ran.
  void Install();
  void Remove();

  // Called in the timer context for every row of the pass, and once when the pass ends.
  void OnRow(std::function<void(const RowRead&)> callback) { onRow_ = std::move(callback); }
  void OnPassEnd(std::function<void(machine::Ticks)> callback) { onEnd_ = std::move(callback); }
  // Called in the timer context after every tick of the player, with the tick's instant, before
  // the row it may have read is seen; also after the pass has ended.
  void OnTick(std::function<void(machine::Ticks)> callback) { onTick_ = std::move(callback); }

  bool PassEnded() const { return ended_; }
  // The instant of the tick that read the first repeated row.
  machine::Ticks PassEnd() const { return end_; }
  // The rows of the pass, the repeated row not among them.
  const std::vector<RowRead>& Rows() const { return rows_; }

 private:
  static void Hook(void* context);
  void AfterTick();

  TimerVector wrapped_;
  bool installed_ = false;
  std::uint32_t rowsSeen_ = 0;
  std::uint32_t loopJumpsSeen_ = 0;
  std::bitset<128 * 64> played_;
  std::vector<RowRead> rows_;
  bool ended_ = false;
  machine::Ticks end_ = 0;
  std::function<void(const RowRead&)> onRow_;
  std::function<void(machine::Ticks)> onEnd_;
  std::function<void(machine::Ticks)> onTick_;
};

}  // namespace qex::host
