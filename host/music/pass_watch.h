#pragma once
// Watches the module player from inside its timer interrupt: notes every row the player reads,
// with its instant, and where one pass of the song ends: at the first row read at an order
// position and row that the pass has already played (or the time limit of whoever runs it). The
// rows a pattern loop (E6x) plays again are no repeat: they count as not yet played once the loop
// jumps back. Played on, the song goes round its loop: each lap is a pass again, from the row that
// ended the one before to the first row it plays twice, and the watch can wait for a given number
// of passes.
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

  // The watch's end: the end of this many passes (the first and the laps after it); 0 for none.
  // One unless set. Set while it watches, it counts from the next pass's end on: a number already
  // passed ends the watch there.
  void SetPasses(int passes) { passes_ = passes; }

  // Called in the timer context for every row until the watch's end, and once at each pass's
  // end.
  void OnRow(std::function<void(const RowRead&)> callback) { onRow_ = std::move(callback); }
  void OnPassEnd(std::function<void(machine::Ticks)> callback) { onEnd_ = std::move(callback); }
  // Called in the timer context after every tick of the player, with the tick's instant, before
  // the row it may have read is seen; also after the pass has ended.
  void OnTick(std::function<void(machine::Ticks)> callback) { onTick_ = std::move(callback); }

  // The watch's end was reached (the passes set, or the first when none is set).
  bool PassEnded() const { return ended_; }
  // The instant of the tick that read the row ending the last pass watched for.
  machine::Ticks PassEnd() const { return end_; }
  // The rows of the first pass, the repeated row not among them.
  const std::vector<RowRead>& Rows() const { return rows_; }
  // The rows after the first pass, up to the watch's end (the rows of the laps).
  const std::vector<RowRead>& LaterRows() const { return laterRows_; }
  // Where the first pass ended: the first row read at a place the pass had played.
  RowPosition RepeatedRow() const { return repeatedRow_; }
  // The instants at which each pass ended so far, the first pass first.
  const std::vector<machine::Ticks>& PassEnds() const { return passEnds_; }

 private:
  static void Hook(void* context);
  void AfterTick();

  TimerVector wrapped_;
  bool installed_ = false;
  std::uint32_t rowsSeen_ = 0;
  std::uint32_t loopJumpsSeen_ = 0;
  std::bitset<128 * 64> played_;
  std::vector<RowRead> rows_;
  std::vector<RowRead> laterRows_;
  std::vector<machine::Ticks> passEnds_;
  int passes_ = 1;
  RowPosition repeatedRow_{};
  bool ended_ = false;
  machine::Ticks end_ = 0;
  std::function<void(const RowRead&)> onRow_;
  std::function<void(machine::Ticks)> onEnd_;
  std::function<void(machine::Ticks)> onTick_;
};

}  // namespace qex::host
