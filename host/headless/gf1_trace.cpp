/*
 * Logs the card's port traffic while the writer is registered as a bus observer, stamping each
 * line with a frame number worked out from the machine's time. Open has to come first, as accesses
 * are dropped until a file is open.
 */
#include "host/headless/gf1_trace.h"

#include <cinttypes>

#include "host/files/output_file.h"
#include "machine/audio.h"

namespace qex::host {

Gf1TraceWriter::Gf1TraceWriter(std::filesystem::path path) : path_(std::move(path)) {}

Gf1TraceWriter::~Gf1TraceWriter() {
  Abandon();
}

bool Gf1TraceWriter::Open(std::string* error) {
  return out_.Open(path_, error, "the GF1 trace ");
}

void Gf1TraceWriter::Watch(machine::IoBus& bus, const machine::TimeSource& time,
                           const machine::Gf1* card) {
  if (card == nullptr) return;  // no card, no card ports
  bus_ = &bus;
  time_ = &time;
  card_ = card;
  bus.AddObserver(this);
}

void Gf1TraceWriter::OnAccess(std::uint16_t port, int width, bool isWrite, std::uint16_t value) {
  if (out_.get() == nullptr || !card_->DecodesPort(port)) return;
  const std::uint64_t frame = machine::OutputFramesBefore(time_->Now());
  // The width pads the value as well as naming the direction: 4C prints as "4C" for out8, but as
  // "004C" for out16.
  out_.Print("%" PRIu64 " %s%d %03X %0*X\n", frame, isWrite ? "out" : "in", width, port,
             width == 16 ? 4 : 2, value);
}

void Gf1TraceWriter::StopWatching() {
  // Null without a card or after an earlier stop, so Finish may follow StopWatching.
  if (bus_ != nullptr) bus_->RemoveObserver(this);
  bus_ = nullptr;
}

void Gf1TraceWriter::Abandon() {
  out_.Abandon();
}

bool Gf1TraceWriter::Finish(std::string* error) {
  StopWatching();
  return out_.Commit(true, error);
}

}  // namespace qex::host
