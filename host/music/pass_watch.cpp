#include "host/music/pass_watch.h"

#include "platform/binding/machine_binding.h"

namespace qex::host {

void PassWatch::Install() {
  if (installed_) return;
  DisableInterrupts();
  wrapped_ = GetTimerVector();
  SetTimerVector({&PassWatch::Hook, this});
  installed_ = true;
  rowsSeen_ = Sequencer.rowsRead;
  loopJumpsSeen_ = Sequencer.loopJumps;
  EnableInterrupts();
}

void PassWatch::Remove() {
  if (!installed_) return;
  DisableInterrupts();
  SetTimerVector(wrapped_);
  installed_ = false;
  EnableInterrupts();
}

void PassWatch::Hook(void* context) {
  PassWatch& watch = *static_cast<PassWatch*>(context);
  if (watch.wrapped_.entry != nullptr) watch.wrapped_.entry(watch.wrapped_.context);
  watch.AfterTick();
}

void PassWatch::AfterTick() {
  if (onTick_) onTick_(Machine().Now());
  if (Sequencer.rowsRead == rowsSeen_ || ended_) return;
  rowsSeen_ = Sequencer.rowsRead;
  const RowRead row{Sequencer.lastRowRead, Machine().Now()};
  // Order positions are below 128 and rows below 64 whenever a row is read.
  const std::size_t key = (row.where.orderPosition & 127u) * 64u + (row.where.row & 63u);
  if (played_.test(key)) {
    // A pass ends; the next (a lap of the song's loop) begins with this row, and ends in turn
    // at the first row it has played already.
    if (passEnds_.empty()) repeatedRow_ = row.where;
    passEnds_.push_back(row.at);
    if (passes_ != 0 && passEnds_.size() >= static_cast<std::size_t>(passes_)) {
      ended_ = true;
      end_ = row.at;
      if (onEnd_) onEnd_(end_);
      return;
    }
    played_.reset();
  }
  played_.set(key);
  (passEnds_.empty() ? rows_ : laterRows_).push_back(row);
  if (onRow_) onRow_(row);
  if (Sequencer.loopJumps != loopJumpsSeen_) {
    // The row just read jumped back to the loop's start: from there on the pattern's rows at
    // this order position are to be played again.
    loopJumpsSeen_ = Sequencer.loopJumps;
    const std::size_t order = (Sequencer.orderPosition & 127u) * 64u;
    for (std::size_t r = Sequencer.currentRow & 63u; r < 64; ++r) played_.reset(order + r);
  }
}

}  // namespace qex::host
