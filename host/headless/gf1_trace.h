#pragma once
// The --gf1-trace file: every access to the sound card's ports, one line each, in the order the
// bus saw them:
//
//   <frame> <direction><width> <port> <value>      e.g. "88200 out8 323 4C", "88200 in16 324 DBE0"
//
// frame is the output sample (44,100 Hz, from 0 at the start) before which the access lands;
// port and value are upper-case hexadecimal (value with 2 or 4 digits). The file is written under
// a temporary name beside it and takes its name only when Finish succeeds, so a failed run leaves
// no half file.
//
// Whichever thread makes the port accesses; Open, Watch, StopWatching and Finish while none are
// made. Destroyed unfinished, it removes its temporary file.
#include <cstdio>
#include <filesystem>
#include <string>

#include "host/files/output_file.h"
#include "machine/gf1.h"
#include "machine/io_bus.h"
#include "machine/time.h"

namespace qex::host {

class Gf1TraceWriter : public machine::IoObserver {
 public:
  explicit Gf1TraceWriter(std::filesystem::path path);
  ~Gf1TraceWriter() override;
  Gf1TraceWriter(const Gf1TraceWriter&) = delete;
  Gf1TraceWriter& operator=(const Gf1TraceWriter&) = delete;

  // Creates the temporary file. False with a reason on failure.
  bool Open(std::string* error);
  // Starts tracing the card's ports on the bus, with times from `time`. Without a card nothing is
  // traced and the file stays empty.
  void Watch(machine::IoBus& bus, const machine::TimeSource& time, const machine::Gf1* card);
  void OnAccess(std::uint16_t port, int width, bool isWrite, std::uint16_t value) override;
  // Stops tracing; call it (or Finish) before the bus goes away.
  void StopWatching();
  // Stops tracing and puts the file in place. False with a reason on a write error.
  bool Finish(std::string* error);
  // Removes the temporary file without writing the file.
  void Abandon();
  // Finish completes the file without putting it in place, for PutInPlace (see WholeOutputFile).
  void DeferPlacement() { out_.DeferPlacement(); }
  bool Failed() const { return out_.Failed(); }
  bool PutInPlace(std::string* error) { return out_.PutInPlace(error); }

 private:
  std::filesystem::path path_;
  WholeOutputFile out_;
  machine::IoBus* bus_ = nullptr;
  const machine::TimeSource* time_ = nullptr;
  const machine::Gf1* card_ = nullptr;
};

}  // namespace qex::host
