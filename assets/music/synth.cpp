#include "assets/music/synth.h"

#include <algorithm>
#include <cmath>

namespace qex::assets {

static_assert(
    [] {
      for (int n = 0; n < static_cast<int>(kNoteCount); ++n)
        if (NoteMap[CellPeriod(n)] != n) return false;
      return true;
    }(),
    "every cell period reads back as its note");

double PlaybackRateHz(int note) {
  const int frequencyControl = FrequencyControlOf(NotePeriods[static_cast<std::size_t>(note)]);
  return (frequencyControl >> 1) * 44'100.0 / 512;
}

double Sine(double turns) {
  double x = turns - std::floor(turns + 0.5);  // -0.5 .. 0.5
  if (x > 0.25) x = 0.5 - x;
  if (x < -0.25) x = -0.5 - x;
  const double y = x * 6.283185307179586;  // -pi/2 .. pi/2
  const double y2 = y * y;
  double term = y;
  double sum = y;
  for (int k = 1; k <= 9; ++k) {
    term *= -y2 / ((2 * k) * (2 * k + 1));
    sum += term;
  }
  return sum;
}

double Exp(double x) {
  int halvings = 0;
  while (x > 0.5 || x < -0.5) {
    x /= 2;
    ++halvings;
  }
  double term = 1;
  double sum = 1;
  for (int k = 1; k <= 18; ++k) {
    term *= x / k;
    sum += term;
  }
  for (int i = 0; i < halvings; ++i) sum *= sum;
  return sum;
}

namespace {

// Fixed-seed noise, uniform in -1 .. 1.
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  double Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return static_cast<double>(state_) / 2'147'483'648.0 - 1;
  }

 private:
  std::uint32_t state_;
};

// A two-pole filter (the audio cookbook's biquad): low-pass, high-pass or band-pass.
class Biquad {
 public:
  enum Kind { kLowPass, kHighPass, kBandPass };
  Biquad(Kind kind, double cutoffHz, double q, double rateHz) {
    const double w = cutoffHz / rateHz;  // turns per sample
    const double cs = Sine(w + 0.25);
    const double alpha = Sine(w) / (2 * q);
    const double a0 = 1 + alpha;
    switch (kind) {
      case kLowPass:
        b0_ = b2_ = (1 - cs) / 2;
        b1_ = 1 - cs;
        break;
      case kHighPass:
        b0_ = b2_ = (1 + cs) / 2;
        b1_ = -(1 + cs);
        break;
      case kBandPass:
        b0_ = alpha;
        b1_ = 0;
        b2_ = -alpha;
        break;
    }
    b0_ /= a0;
    b1_ /= a0;
    b2_ /= a0;
    a1_ = -2 * cs / a0;
    a2_ = (1 - alpha) / a0;
  }
  double Run(double x) {
    const double y = b0_ * x + b1_ * x1_ + b2_ * x2_ - a1_ * y1_ - a2_ * y2_;
    x2_ = x1_;
    x1_ = x;
    y2_ = y1_;
    y1_ = y;
    return y;
  }

 private:
  double b0_ = 0, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
  double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

double SoftClip(double x) {
  // tanh through the exponential: rounds the peaks of the drums instead of cutting them.
  const double e = Exp(2 * x);
  return (e - 1) / (e + 1);
}

// Scales the signal to the given peak, rounds it to bytes and, for a one-shot sample, fades the
// last bytes and ends it with zeros: a voice that stops at its end keeps adding its last byte to
// the mix, so that byte must be silence.
SampleData Finish(std::string name, std::vector<double> signal, double peak, std::uint8_t volume,
                  bool oneShot) {
  if (oneShot) {
    constexpr std::size_t kFade = 64;
    const std::size_t n = signal.size();
    for (std::size_t i = 0; i < kFade && i < n; ++i)
      signal[n - 1 - i] *= static_cast<double>(i) / kFade;
    signal.insert(signal.end(), 4, 0.0);
  }
  if (signal.size() % 2 != 0) signal.push_back(oneShot ? 0.0 : signal.back());
  double top = 1e-9;
  for (double v : signal) top = std::max(top, std::abs(v));
  SampleData s;
  s.name = std::move(name);
  s.volume = volume;
  s.bytes.reserve(signal.size());
  for (double v : signal) {
    const double scaled = std::floor(v / top * peak + 0.5);
    s.bytes.push_back(static_cast<std::int8_t>(std::min(127.0, std::max(-127.0, scaled))));
  }
  return s;
}

// A looped instrument: an attack of `attack` samples whose amplitude and extra brightness settle
// into a loop of `loop` samples that holds whole cycles of every partial. Each partial is
// (cycles per loop, amplitude in the loop, extra amplitude at the start of the attack).
struct Partial {
  int cycles;
  double amplitude;
  double attackBoost;
};

SampleData Looped(std::string name, const std::vector<Partial>& partials, int attack, int loop,
                  double riseSamples, double boostDecaySamples, double peak, std::uint8_t volume) {
  // The loop starts one byte early on the card (its start address is loop start - 1), so the
  // sound must already be periodic a few bytes before the loop start: attack and boost end there.
  const int settled = attack - 8;
  std::vector<double> signal(static_cast<std::size_t>(attack + loop));
  for (int t = 0; t < attack + loop; ++t) {
    double env = 1;
    double boost = 0;
    if (t < settled) {
      const double r = std::min(1.0, t / riseSamples);
      env = r * r * (3 - 2 * r);
      const double f = static_cast<double>(t) / settled;
      boost = Exp(-t / boostDecaySamples) * (1 - f * f);
    }
    double v = 0;
    for (const Partial& p : partials) {
      const double phase =
          static_cast<double>((static_cast<std::int64_t>(p.cycles) * t) % loop) / loop;
      v += (p.amplitude + boost * p.attackBoost) * Sine(phase);
    }
    signal[t] = env * v;
  }
  SampleData s = Finish(std::move(name), std::move(signal), peak, volume, false);
  s.loopStart = static_cast<std::uint32_t>(attack);
  s.loopLength = static_cast<std::uint32_t>(loop);
  return s;
}

// The loop length (even, within [minLoop, maxLoop]) and cycle count that come closest to the
// wanted cycle length in samples.
std::pair<int, int> BestLoop(double cycleSamples, int minLoop, int maxLoop) {
  int bestLoop = minLoop, bestCycles = 1;
  double bestError = 1e9;
  for (int loop = minLoop; loop <= maxLoop; loop += 2) {
    const int cycles = static_cast<int>(std::floor(loop / cycleSamples + 0.5));
    if (cycles < 1) continue;
    const double error = std::abs(static_cast<double>(loop) / cycles / cycleSamples - 1);
    if (error < bestError - 1e-12) {
      bestError = error;
      bestLoop = loop;
      bestCycles = cycles;
    }
  }
  return {bestLoop, bestCycles};
}

constexpr double kC3 = 130.8127826502993;
constexpr double kC4 = 261.6255653005986;
constexpr double kC5 = 523.2511306011972;

}  // namespace

SampleData MakeKick() {
  const double rate = PlaybackRateHz(24);
  const int n = static_cast<int>(rate * 0.34);
  std::vector<double> s(static_cast<std::size_t>(n));
  Noise noise(0x4B1Cu);
  double phase = 0;
  for (int t = 0; t < n; ++t) {
    const double time = t / rate;
    const double f = 48 + 130 * Exp(-time / 0.028);
    phase += f / rate;
    const double body = Sine(phase) * Exp(-time / 0.2);
    const double click = noise.Next() * Exp(-time / 0.0025) * 0.5;
    s[t] = SoftClip(1.8 * (body + click));
  }
  return Finish("kick", std::move(s), 127, 64, true);
}

SampleData MakeSnare() {
  const double rate = PlaybackRateHz(24);
  const int n = static_cast<int>(rate * 0.26);
  std::vector<double> s(static_cast<std::size_t>(n));
  Noise noise(0x5A4Eu);
  Biquad band(Biquad::kBandPass, 3'000, 0.7, rate);
  Biquad high(Biquad::kHighPass, 900, 0.7, rate);
  for (int t = 0; t < n; ++t) {
    const double time = t / rate;
    const double tone = (Sine(185 * time) * 0.8 + Sine(330 * time) * 0.4) * Exp(-time / 0.045);
    const double hiss = high.Run(band.Run(noise.Next())) * 2.2 * Exp(-time / 0.09);
    s[t] = SoftClip(1.4 * (tone + hiss));
  }
  return Finish("snare", std::move(s), 127, 60, true);
}

namespace {

// The metal of the hi-hats and the cymbal: six square waves at unrelated pitches, high-passed.
std::vector<double> Metal(double seconds, double decay, double rate, std::uint32_t seed,
                          double noiseShare) {
  constexpr double kPitches[6] = {205.3, 304.4, 369.6, 522.7, 540.0, 800.0};
  const int n = static_cast<int>(rate * seconds);
  std::vector<double> s(static_cast<std::size_t>(n));
  Noise noise(seed);
  Biquad high1(Biquad::kHighPass, 6'500, 0.8, rate);
  Biquad high2(Biquad::kHighPass, 6'500, 0.8, rate);
  for (int t = 0; t < n; ++t) {
    const double time = t / rate;
    double metal = 0;
    for (double pitch : kPitches) {
      const double x = pitch * 1.7 * time;
      metal += (x - std::floor(x)) < 0.5 ? 1 : -1;
    }
    const double v = metal / 6 * (1 - noiseShare) + noise.Next() * noiseShare;
    s[t] = high2.Run(high1.Run(v)) * Exp(-time / decay);
  }
  return s;
}

}  // namespace

SampleData MakeClosedHat() {
  return Finish("closed hat", Metal(0.07, 0.018, PlaybackRateHz(35), 0x4A7u, 0.45), 127, 44, true);
}

SampleData MakeOpenHat() {
  return Finish("open hat", Metal(0.36, 0.11, PlaybackRateHz(35), 0x0FE4u, 0.45), 127, 40, true);
}

SampleData MakeCrash() {
  const double rate = PlaybackRateHz(35);
  std::vector<double> s = Metal(1.0, 0.32, rate, 0xC7A5u, 0.7);
  // The kick of the downbeat under the cymbal.
  double phase = 0;
  for (std::size_t t = 0; t < s.size(); ++t) {
    const double time = static_cast<double>(t) / rate;
    phase += (48 + 130 * Exp(-time / 0.028)) / rate;
    s[t] = s[t] * 0.9 + SoftClip(1.8 * Sine(phase) * Exp(-time / 0.2)) * 0.55;
  }
  return Finish("kick and crash", std::move(s), 127, 56, true);
}

SampleData MakeTom() {
  const double rate = PlaybackRateHz(24);
  const int n = static_cast<int>(rate * 0.36);
  std::vector<double> s(static_cast<std::size_t>(n));
  Noise noise(0x707u);
  double phase = 0;
  for (int t = 0; t < n; ++t) {
    const double time = t / rate;
    phase += 150 * (1 + 0.5 * Exp(-time / 0.04)) / rate;
    s[t] =
        SoftClip(1.5 * (Sine(phase) * Exp(-time / 0.16) + noise.Next() * 0.15 * Exp(-time / 0.02)));
  }
  return Finish("tom", std::move(s), 127, 58, true);
}

SampleData MakeBass() {
  // A sawtooth with a square beneath it, and a bright attack that closes like a filter.
  const double rate = PlaybackRateHz(24);
  const auto [loop, cycles] = BestLoop(rate / kC3, 500, 1'400);
  std::vector<Partial> partials;
  for (int k = 1; cycles * k < loop * 45 / 100; ++k) {
    const double saw = 1.0 / k;
    const double square = (k % 2 == 1) ? 0.6 / k : 0;
    const double sustain = (saw + square) / (1 + (k / 5.0) * (k / 5.0));
    const double bright = (saw + square) / (1 + (k / 22.0) * (k / 22.0));
    partials.push_back({cycles * k, sustain, (bright - sustain) * 1.6});
  }
  return Looped("bass", partials, static_cast<int>(rate * 0.1) & ~1, loop, rate * 0.002,
                rate * 0.05, 124, 60);
}

SampleData MakeLead() {
  // A pulse of one-third duty with a touch of sawtooth: bright, hollow, good for vibrato.
  const double rate = PlaybackRateHz(24);
  const auto [loop, cycles] = BestLoop(rate / kC5, 400, 1'200);
  std::vector<Partial> partials;
  for (int k = 1; cycles * k < loop * 45 / 100; ++k) {
    const double pulse = Sine(k / 6.0) / k;  // sin(pi k / 3) / k
    const double amplitude = (pulse + 0.35 / k) / (1 + (k / 10.0) * (k / 10.0));
    partials.push_back({cycles * k, amplitude, amplitude * 0.8 * (k > 2 ? 1 : 0)});
  }
  return Looped("lead", partials, static_cast<int>(rate * 0.06) & ~1, loop, rate * 0.004,
                rate * 0.03, 120, 46);
}

SampleData MakePad(bool major) {
  // Three detuned sawteeth on each note of the triad, softened: each beats slowly against the
  // others, and the loop holds a whole number of cycles of every one.
  const double rate = PlaybackRateHz(24);
  // About 160 cycles of the root in one loop: neighbours one cycle apart beat a few times a second.
  const auto [loop, root] = BestLoop(rate / kC4, 9'000, 13'000);
  const int third =
      static_cast<int>(std::floor(root * (major ? 1.2599210498948732 : 1.189207115002721) + 0.5));
  const int fifth = static_cast<int>(std::floor(root * 1.4983070768766815 + 0.5));
  std::vector<Partial> partials;
  for (int note : {root, third, fifth}) {
    for (int detune : {-1, 0, 1}) {
      const int fundamental = note + detune;
      for (int k = 1; fundamental * k < loop * 45 / 100 && k <= 14; ++k) {
        const double amplitude = (detune == 0 ? 1.0 : 0.7) / k / (1 + (k / 4.0) * (k / 4.0));
        partials.push_back({fundamental * k, amplitude, 0});
      }
    }
  }
  return Looped(major ? "pad major" : "pad minor", partials, static_cast<int>(rate * 0.3) & ~1,
                loop, rate * 0.25, 1, 118, 38);
}

SampleData MakePluck() {
  // A square that loses its brightness and its level as it rings: the voice of the arpeggios.
  const double rate = PlaybackRateHz(24);
  const int n = static_cast<int>(rate * 0.42);
  std::vector<double> s(static_cast<std::size_t>(n));
  const double f = kC5 / rate;  // cycles per sample
  for (int t = 0; t < n; ++t) {
    const double time = t / rate;
    const double closing = Exp(-time / 0.07);
    double v = 0;
    for (int k = 1; k * f < 0.45; k += 2) {
      const double cutoff = 3 + 20 * closing;
      v += Sine(k * f * t) / k / (1 + (k / cutoff) * (k / cutoff));
    }
    const double attack = std::min(1.0, time / 0.002);
    s[t] = v * attack * Exp(-time / 0.16);
  }
  return Finish("pluck", std::move(s), 124, 40, true);
}

}  // namespace qex::assets
