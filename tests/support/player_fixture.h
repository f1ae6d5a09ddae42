#pragma once
// A software PC with the stand-in sound card at 0x220, the player's state reset and the card
// brought up: the ground for loading a module and stepping the player tick by tick.
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "player/gus_driver.h"
#include "player/module_loader.h"
#include "player/player_lifetime.h"
#include "player/tick_engine.h"
#include "support/fake_gf1.h"
#include "support/test_machine.h"

namespace qex {
inline void PrintTo(const RowPosition& p, std::ostream* out) {
  *out << "(" << int{p.orderPosition} << "," << int{p.pattern} << "," << int{p.row} << ")";
}
}  // namespace qex

namespace qex::test {

class PlayerFixture {
 public:
  explicit PlayerFixture(machine::PcConfig config = {}) : machine_(config) {
    card_.Attach(machine_.pc());
    ResetPlayerState();
    InitCard();
  }
  ~PlayerFixture() { ResetPlayerState(); }

  // Writes the file into the machine's data directory and loads it.
  int Load(const std::vector<std::uint8_t>& file, const std::string& name = "intro.dat") {
    machine_.data().Write(name, file);
    card_.ClearLog();
    return LoadModule(name);
  }
  // Loads the module (which must load) and starts playback; the card's log is cleared.
  void LoadAndStart(const std::vector<std::uint8_t>& file) {
    if (Load(file) != 0) throw std::runtime_error("the test module did not load");
    StartPlayback();
    card_.ClearLog();
  }
  // Runs the handler n times directly, as n timer interrupts would.
  void Ticks(int n) {
    for (int i = 0; i < n; ++i) PlayerTick();
  }
  // Runs the five ticks before the first row, then the first row's tick.
  void FirstRow() { Ticks(6); }
  // Ticks until n more rows have been read; returns where each was read.
  std::vector<RowPosition> Rows(int n) {
    std::vector<RowPosition> rows;
    for (int guard = 0; static_cast<int>(rows.size()) < n && guard < 100'000; ++guard) {
      const std::uint32_t before = Sequencer.rowsRead;
      PlayerTick();
      if (Sequencer.rowsRead != before) rows.push_back(Sequencer.lastRowRead);
    }
    return rows;
  }

  TestMachine& machine() { return machine_; }
  FakeGf1& card() { return card_; }

 private:
  TestMachine machine_;
  FakeGf1 card_;
};

}  // namespace qex::test
