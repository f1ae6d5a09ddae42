/*
 * Shadows the sound card's registers from the port writes it observes and checks a voice when it
 * starts. The select ports set which voice and register the next data write reaches; that write is
 * stored, and a start in the control register compares the stored addresses with the sample table.
 * A start is therefore judged by the addresses written before it.
 */
#include "support/voice_range_checker.h"

#include "player/module_loader.h"

namespace qex::test {

namespace {
// Joins 13 bits of the high register and the top 7 of the low one into a 20-bit address: high 1,
// low 0x0200 gives 128 + 1 = 129.
std::uint32_t Address(std::uint16_t high, std::uint16_t low) {
  return (std::uint32_t{high} & 0x1FFF) << 7 | low >> 9;
}
}  // namespace

void VoiceRangeChecker::OnAccess(std::uint16_t port, int width, bool isWrite, std::uint16_t value) {
  if (!isWrite) return;
  const int offset = port - base_;
  if (offset == 0x102 && width == 8) voice_ = static_cast<std::uint8_t>(value & 31);
  if (offset == 0x103 && width == 8) reg_ = static_cast<std::uint8_t>(value);
  const bool data16 = offset == 0x104 && width == 16;
  const bool data8 = offset == 0x105 && width == 8;
  if ((!data16 && !data8) || reg_ >= 0x10) return;
  voices_[voice_].regs[reg_] = value;
  // Voice control with bits 0 and 1 clear starts the voice.
  if (reg_ == 0x00 && (value & 0x03) == 0) CheckStart(voice_);
}

void VoiceRangeChecker::CheckStart(int voice) {
  ++starts_;
  const auto& r = voices_[voice].regs;
  const std::uint32_t current = Address(r[0x0A], r[0x0B]);
  const std::uint32_t loopStart = Address(r[0x02], r[0x03]);
  const std::uint32_t end = Address(r[0x04], r[0x05]);
  const bool loops = (r[0x00] & 0x08) != 0;
  if (current == 0 && end == 0 && !loops) return;  // the empty sample: parked at address 0
  for (std::uint8_t s = 1; s <= kSampleCount; ++s) {
    const SampleInfo& info = Module.sampleTable[s];
    if (info.lengthBytes == 0 || current < info.dramStart || current > info.dramEnd) continue;
    const bool endOk = end >= info.dramStart && end <= info.dramEnd;
    // For a looping sample that begins at 1000, a loop start of 999 passes and 998 does not.
    const bool loopOk = !loops || (loopStart + 1 >= info.dramStart && loopStart < end);
    if (endOk && loopOk) return;
  }
  if (violations_.size() < 10)
    violations_.push_back("voice " + std::to_string(voice) + " started at " +
                          std::to_string(current) + ", loop " + std::to_string(loopStart) +
                          ", end " + std::to_string(end) + (loops ? " (looping)" : ""));
}

}  // namespace qex::test
