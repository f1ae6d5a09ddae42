/*
 * Holds the rules in force and does the period and tempo arithmetic that the other rules rest on.
 * Period lookups scan one row of the finetune table and give a note index, which a caller can use
 * again in another row to retune the note. The tempo functions convert between a module's tempo
 * values and PC timer clocks in integers, rounding to the nearest, and use 0 to mean no tempo.
 * StartPlayback asks for the Soundtracker tick first, then derives the tempo it shows from those
 * clocks.
 */
#include "player/play_rules.h"

#include "player/module_loader.h"

namespace qex {

// Starts out equal to kIntroRules, since each member's default is the intro's choice.
PlayRules Rules;

namespace {
constexpr std::uint64_t kTimerClockHz = 1'193'180;
constexpr std::uint8_t kSoundtrackerSamples = 15;
}  // namespace

// ProTracker 2.3's table, finetune 0 to 7, then -8 to -1.
const std::array<std::array<std::uint16_t, 36>, kFinetunes> kFinetunedPeriods = {{
    {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  //
     428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  //
     214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113},
    {850, 802, 757, 715, 674, 637, 601, 567, 535, 505, 477, 450,  //
     425, 401, 379, 357, 337, 318, 300, 284, 268, 253, 239, 225,  //
     213, 201, 189, 179, 169, 159, 150, 142, 134, 126, 119, 113},
    {844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474, 447,  //
     422, 398, 376, 355, 335, 316, 298, 282, 266, 251, 237, 224,  //
     211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118, 112},
    {838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470, 444,  //
     419, 395, 373, 352, 332, 314, 296, 280, 264, 249, 235, 222,  //
     209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118, 111},
    {832, 785, 741, 699, 660, 623, 588, 555, 524, 495, 467, 441,  //
     416, 392, 370, 350, 330, 312, 294, 278, 262, 247, 233, 220,  //
     208, 196, 185, 175, 165, 156, 147, 139, 131, 124, 117, 110},
    {826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463, 437,  //
     413, 390, 368, 347, 328, 309, 292, 276, 260, 245, 232, 219,  //
     206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116, 109},
    {820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460, 434,  //
     410, 387, 365, 345, 325, 307, 290, 274, 258, 244, 230, 217,  //
     205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115, 109},
    {814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457, 431,  //
     407, 384, 363, 342, 323, 305, 288, 272, 256, 242, 228, 216,  //
     204, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114, 108},
    {907, 856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480,  //
     453, 428, 404, 381, 360, 340, 320, 302, 285, 269, 254, 240,  //
     226, 214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120},
    {900, 850, 802, 757, 715, 675, 636, 601, 567, 535, 505, 477,  //
     450, 425, 401, 379, 357, 337, 318, 300, 284, 268, 253, 238,  //
     225, 212, 200, 189, 179, 169, 159, 150, 142, 134, 126, 119},
    {894, 844, 796, 752, 709, 670, 632, 597, 563, 532, 502, 474,  //
     447, 422, 398, 376, 355, 335, 316, 298, 282, 266, 251, 237,  //
     223, 211, 199, 188, 177, 167, 158, 149, 141, 133, 125, 118},
    {887, 838, 791, 746, 704, 665, 628, 592, 559, 528, 498, 470,  //
     444, 419, 395, 373, 352, 332, 314, 296, 280, 264, 249, 235,  //
     222, 209, 198, 187, 176, 166, 157, 148, 140, 132, 125, 118},
    {881, 832, 785, 741, 699, 660, 623, 588, 555, 524, 494, 467,  //
     441, 416, 392, 370, 350, 330, 312, 294, 278, 262, 247, 233,  //
     220, 208, 196, 185, 175, 165, 156, 147, 139, 131, 123, 117},
    {875, 826, 779, 736, 694, 655, 619, 584, 551, 520, 491, 463,  //
     437, 413, 390, 368, 347, 328, 309, 292, 276, 260, 245, 232,  //
     219, 206, 195, 184, 174, 164, 155, 146, 138, 130, 123, 116},
    {868, 820, 774, 730, 689, 651, 614, 580, 547, 516, 487, 460,  //
     434, 410, 387, 365, 345, 325, 307, 290, 274, 258, 244, 230,  //
     217, 205, 193, 183, 172, 163, 154, 145, 137, 129, 122, 115},
    {862, 814, 768, 725, 684, 646, 610, 575, 543, 513, 484, 457,  //
     431, 407, 384, 363, 342, 323, 305, 288, 272, 256, 242, 228,  //
     216, 203, 192, 181, 171, 161, 152, 144, 136, 128, 121, 114},
}};

// Each row falls strictly from left to right, so the first entry not above the period is the
// nearest one at or below it. Period 400 at finetune 0 passes 404 (note 13) and stops at 381, note
// 14. Periods above the row's first entry give note 0.
std::uint8_t FinetunedNoteOf(std::uint16_t period, std::uint8_t finetune) {
  // The mask keeps the index within the 16 rows whatever the caller passes.
  const std::array<std::uint16_t, 36>& table = kFinetunedPeriods[finetune & 0x0F];
  for (std::uint8_t n = 0; n < table.size(); ++n)
    if (period >= table[n]) return n;
  // Safe deviation: ProTracker's search runs on past its table for a period below the table's
  // last; here such a period is the highest note.
  return static_cast<std::uint8_t>(table.size() - 1);
}

std::uint8_t ProTrackerNoteOf(std::uint16_t period) {
  return FinetunedNoteOf(period, 0);
}

// Both conditions count: a 31-sample module stays an ordinary one even under kProTrackerRules.
bool PlaysAsSoundtracker() {
  return Rules.soundtracker == SoundtrackerRule::kSoundtrackers &&
         Module.sampleCount == kSoundtrackerSamples;
}

std::uint32_t SoundtrackerTickTimerClocks(std::uint8_t tempoByte) {
  constexpr std::uint8_t kUsualTempoByte = 120;
  constexpr std::uint64_t kAmigaTimerClockHz = 709'379;
  // This test must come before the subtraction, which is unsigned and would wrap for bytes above
  // 240. Byte 120 needs its own case because the formula would give it 24,625 clocks, not the
  // 23,864 of 125 BPM.
  if (tempoByte == 0 || tempoByte == kUsualTempoByte || tempoByte > 238) return 0;
  // (240 - b) x 122 / 709,379 s in 1,193,180 Hz clocks, rounded half up.
  const std::uint64_t amigaClocks = (240U - tempoByte) * 122U;
  // Adding half the divisor rounds, and doubling both sides keeps that half whole. Byte 100 gives
  // 17,080 Amiga clocks and so 28,729 timer clocks. The product needs 64 bits, but the longest
  // result, 49,044 for byte 1, still fits the 16-bit divisor StartPlayback casts it to.
  return static_cast<std::uint32_t>((2 * amigaClocks * kTimerClockHz + kAmigaTimerClockHz) /
                                    (2 * kAmigaTimerClockHz));
}

std::uint8_t TempoOfTimerClocks(std::uint32_t clocks) {
  if (clocks == 0) return 0;
  const std::uint64_t beat = kTimerClockHz * 5 / 2;
  // 28,729 clocks give 103.8, rounded to 104.
  const std::uint64_t tempo = (2 * beat + clocks) / (2 * std::uint64_t{clocks});
  // Very short ticks would pass 255 and wrap in the byte, so they are held there.
  return static_cast<std::uint8_t>(tempo < 255 ? tempo : 255);
}

std::uint32_t ExactTempoTimerClocks(std::uint8_t tempo) {
  // Tempo 0 would divide by zero below.
  if (tempo == 0) return 0;
  // 2.5 s / tempo x 1,193,180 Hz = 2,982,950 / tempo, rounded half up.
  const std::uint64_t clocks = kTimerClockHz * 5 / 2;
  // Tempo 125 gives 23,864. Tempo 45 gives 66,288, already too large for a 16-bit divisor, so the
  // result is 32 bits wide.
  return static_cast<std::uint32_t>((2 * clocks + tempo) / (2 * std::uint64_t{tempo}));
}

}  // namespace qex
