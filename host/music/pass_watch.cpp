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
    ended_ = true;
    end_ = row.at;
    if (onEnd_) onEnd_(end_);
    return;
  }
  played_.set(key);
  rows_.push_back(row);
  if (onRow_) onRow_(row);
}

}  // namespace qex::host
