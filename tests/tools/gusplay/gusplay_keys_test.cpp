// gusplay on a terminal, as a user plays on it: its keys, the terminal given back as it was, and
// a position line that stays one line.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <regex>

#include "support/pty_process.h"
#include "support/test_machine.h"

namespace qex {
namespace {

using namespace std::chrono_literals;

std::string Mod(const char* name) {
  return std::string(QEX_TESTDATA_DIR "/mods/") + name;
}

// gusplay on a terminal of `columns`, playing on SDL's silent device in real time.
std::unique_ptr<test::PtyProcess> Play(std::vector<std::string> args, int columns = 100) {
  args.insert(args.begin(), QEX_GUSPLAY_BINARY);
  return std::make_unique<test::PtyProcess>(args, columns,
                                            std::vector<std::string>{"SDL_AUDIODRIVER=dummy"});
}

struct Shown {
  int order = -1;
  int row = -1;
  int centiseconds = -1;  // the elapsed time
};

// Every wide position line shown, in order.
std::vector<Shown> PositionLines(const std::string& text) {
  static const std::regex line(
      R"(order +(\d+)/\d+ +pattern +\d+ +row +(\d+) +(\d+):(\d\d)\.(\d\d) / )");
  std::vector<Shown> lines;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator();
       ++it) {
    const std::smatch& m = *it;
    lines.push_back({std::stoi(m[1]), std::stoi(m[2]),
                     std::stoi(m[3]) * 6000 + std::stoi(m[4]) * 100 + std::stoi(m[5])});
  }
  return lines;
}

int CentisecondsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count() /
                          10);
}

// Waits until a position line past `centiseconds` (of the elapsed time) is shown.
bool WaitForTime(test::PtyProcess& p, int centiseconds, std::chrono::milliseconds timeout = 30s) {
  return p.WaitFor(
      [centiseconds](const std::string& s) {
        const auto lines = PositionLines(s);
        return !lines.empty() && lines.back().centiseconds > centiseconds;
      },
      timeout);
}

TEST(GusplayKeysTest, SpacePausesThePositionAndGoesOn) {
  QEX_SKIP_WITHOUT_TESTDATA();
  auto p = Play({Mod("high-score.mod")});
  ASSERT_TRUE(WaitForTime(*p, 50)) << p->Shown();
  const int shownBefore = PositionLines(p->Shown()).back().centiseconds;
  const auto typed = std::chrono::steady_clock::now();
  p->Type(" ");
  ASSERT_TRUE(p->WaitForText("paused", 30s)) << p->Shown();
  const int pauseTakenCs = CentisecondsSince(typed);
  const std::size_t pausedAt = p->Shown().size();
  p->ReadFor(1500ms);
  const int held = PositionLines(p->Shown()).back().centiseconds;
  // While paused the position stands: nothing after the pause shows another time.
  for (const Shown& s : PositionLines(p->Shown().substr(pausedAt))) EXPECT_EQ(s.centiseconds, held);
  // 1.5 s of pause did not count: the position is where it was when the key was taken (however
  // long that took on a busy machine, plus a redraw), not 1.5 s on.
  EXPECT_LE(held, shownBefore + pauseTakenCs + 10);
  p->Type(" ");
  ASSERT_TRUE(WaitForTime(*p, held + 30)) << p->Shown();
  p->Type("q");
  EXPECT_EQ(p->Wait(30s), 0) << p->Shown();
}

TEST(GusplayKeysTest, ArrowsMoveByOrderPositionAndByTenSeconds) {
  QEX_SKIP_WITHOUT_TESTDATA();
  // high-score.mod: its order positions are 64 rows of 120 ms, the first read 120 ms in, so the
  // second one begins at 7.8 s and the third at 15.48 s.
  auto p = Play({Mod("high-score.mod")});
  ASSERT_TRUE(WaitForTime(*p, 30)) << p->Shown();
  auto seen = [&] { return PositionLines(p->Shown()).size(); };
  struct Step {
    const char* keys;
    int order;         // where the position line goes
    bool relative;     // the span below is from the time shown last before the key
    int fromCs, toCs;  // the span the first time after the key falls in
  };
  // The time shown first after a jump is up to a redraw (0.1 s) and the device's ring (0.1 s)
  // past the place, and on a busy machine up to as long again as the key took to show.
  const Step steps[] = {
      {"\x1b[C", 1, false, 780, 830},    // right: order 1 from its first row
      {"\x1b[C", 2, false, 1548, 1600},  // right again
      {"\x1b[D", 1, false, 780, 830},    // left: back to the one before
      {"\x1b[A", 2, true, 1000, 1080},   // up: 10 s on
      {"\x1b[B", 1, true, -1000, -920},  // down: 10 s back
      {"\x1bOD", 0, false, 0, 50},       // left in the terminal's application mode: the start
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.keys + 1);
    p->ReadFor(300ms);
    const std::size_t before = seen();
    const int shownBefore = PositionLines(p->Shown()).back().centiseconds;
    const auto typed = std::chrono::steady_clock::now();
    p->Type(step.keys);
    ASSERT_TRUE(p->WaitFor(
        [&](const std::string& s) {
          const auto lines = PositionLines(s);
          for (std::size_t i = before; i < lines.size(); ++i)
            if (lines[i].order == step.order) return true;
          return false;
        },
        30s))
        << p->Shown().substr(p->Shown().size() - 600);
    const int shownAfterCs = CentisecondsSince(typed);
    const auto lines = PositionLines(p->Shown());
    std::size_t i = before;
    while (lines[i].order != step.order) ++i;
    const int base = step.relative ? shownBefore : 0;
    EXPECT_GE(lines[i].centiseconds, base + step.fromCs);
    EXPECT_LE(lines[i].centiseconds, base + step.toCs + shownAfterCs);
  }
  p->Type("q");
  EXPECT_EQ(p->Wait(30s), 0);
}

TEST(GusplayKeysTest, EveryWayOutGivesTheTerminalBack) {
  QEX_SKIP_WITHOUT_TESTDATA();
  struct Case {
    const char* name;
    const char* keys;  // typed; or, when empty, the signal sent
    int signal;
    int exitCode;
  };
  const Case cases[] = {
      {"q", "q", 0, 0},
      {"Esc", "\x1b", 0, 0},
      {"Ctrl+C", "\x03", 0, 128 + SIGINT},
      {"SIGTERM", "", SIGTERM, 128 + SIGTERM},
      {"SIGHUP", "", SIGHUP, 128 + SIGHUP},
      {"Ctrl+\\", "\x1c", 0, 128 + SIGQUIT},
      {"while paused", " q", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = Play({Mod("high-score.mod")});
    ASSERT_TRUE(WaitForTime(*p, 20)) << p->Shown();
    // While it plays, the keys are taken: neither echoed nor held back for a whole line.
    EXPECT_EQ(p->Settings().c_lflag & (ICANON | ECHO), 0u);
    p->Type("zzzz");
    p->ReadFor(200ms);
    if (c.signal != 0) {
      p->Signal(c.signal);
    } else {
      p->Type(c.keys);
    }
    EXPECT_EQ(p->Wait(30s), c.exitCode) << p->Shown();
    EXPECT_TRUE(test::SameTerminalSettings(p->Settings(), p->SettingsAtStart()));
    EXPECT_EQ(p->Shown().find("zzzz"), std::string::npos) << "echoed";
    if (c.exitCode == 0) {
      EXPECT_NE(p->Shown().find("(stopped)"), std::string::npos) << p->Shown();
    }
    if (c.signal == SIGTERM || c.keys[0] == '\x03') {
      EXPECT_NE(p->Shown().find(std::string("gusplay: stopped by ") +
                                (c.signal == SIGTERM ? "SIGTERM" : "SIGINT")),
                std::string::npos)
          << p->Shown();
    }
  }
}

TEST(GusplayKeysTest, CtrlZGivesTheTerminalBackWhileStopped) {
  QEX_SKIP_WITHOUT_TESTDATA();
  auto p = Play({Mod("high-score.mod")});
  ASSERT_TRUE(WaitForTime(*p, 20)) << p->Shown();
  p->Type("\x1a");
  ASSERT_TRUE(p->WaitFor(
      [&](const std::string&) {
        return test::SameTerminalSettings(p->Settings(), p->SettingsAtStart());
      },
      30s));
  // Stopped: it shows nothing more.
  p->ReadFor(200ms);
  const std::size_t whileStopped = PositionLines(p->Shown()).size();
  p->ReadFor(500ms);
  EXPECT_EQ(PositionLines(p->Shown()).size(), whileStopped);
  // Going on in the foreground, it takes the keys again.
  p->Signal(SIGCONT);
  ASSERT_TRUE(p->WaitFor(
      [&](const std::string&) { return (p->Settings().c_lflag & (ICANON | ECHO)) == 0; }, 30s));
  const std::size_t before = PositionLines(p->Shown()).size();
  ASSERT_TRUE(
      p->WaitFor([&](const std::string& s) { return PositionLines(s).size() > before + 2; }, 30s));
  p->Type("q");
  EXPECT_EQ(p->Wait(30s), 0) << p->Shown();
  EXPECT_TRUE(test::SameTerminalSettings(p->Settings(), p->SettingsAtStart()));
}

TEST(GusplayKeysTest, NextAndPreviousMoveBetweenTheFiles) {
  QEX_SKIP_WITHOUT_TESTDATA();
  auto p = Play({Mod("high-score.mod"), Mod("over-theme.mod")});
  const std::string first = "file      " + Mod("high-score.mod") + " (1 of 2)";
  const std::string second = "file      " + Mod("over-theme.mod") + " (2 of 2)";
  ASSERT_TRUE(WaitForTime(*p, 20)) << p->Shown();
  EXPECT_NE(p->Shown().find(first), std::string::npos);
  p->Type("n");
  ASSERT_TRUE(p->WaitForText(second, 30s)) << p->Shown();
  EXPECT_NE(p->Shown().find("played    "), std::string::npos);
  const std::size_t secondAt = p->Shown().find(second);
  ASSERT_TRUE(p->WaitFor(
      [&](const std::string& s) { return !PositionLines(s.substr(secondAt)).empty(); }, 30s));
  EXPECT_NE(p->Shown().find("title     \"over-theme\"", secondAt), std::string::npos);
  p->Type("p");
  ASSERT_TRUE(p->WaitFor(
      [&](const std::string& s) { return s.find(first, secondAt) != std::string::npos; }, 30s))
      << p->Shown();
  p->Type("n");
  ASSERT_TRUE(p->WaitFor(
      [&](const std::string& s) {
        const std::size_t again = s.find(first, secondAt);
        return again != std::string::npos && s.find(second, again) != std::string::npos;
      },
      30s))
      << p->Shown();
  // n on the last file ends the list.
  p->ReadFor(300ms);
  p->Type("n");
  EXPECT_EQ(p->Wait(30s), 0) << p->Shown();
  EXPECT_TRUE(test::SameTerminalSettings(p->Settings(), p->SettingsAtStart()));
}

TEST(GusplayKeysTest, APositionLineStaysOneLineOnANarrowTerminal) {
  QEX_SKIP_WITHOUT_TESTDATA();
  for (const int columns : {40, 24, 80}) {
    SCOPED_TRACE(columns);
    auto p = Play({Mod("high-score.mod"), "--seconds", "1.5", "--gain", "-3"}, columns);
    ASSERT_EQ(p->Wait(30s), 0) << p->Shown();
    const std::string& shown = p->Shown();
    // From the key line to the played line: one line of its own, then the position line
    // redrawn in place, then the line that ends it.
    const std::size_t keys = shown.find("space pause");
    const std::size_t played = shown.find("played    ");
    ASSERT_NE(keys, std::string::npos) << shown;
    ASSERT_NE(played, std::string::npos) << shown;
    const std::string region = shown.substr(keys, played - keys);
    std::vector<std::string> lines;
    std::size_t newlines = 0, draws = 0, start = 0;
    for (std::size_t i = 0; i <= region.size(); ++i) {
      if (i == region.size() || region[i] == '\r' || region[i] == '\n') {
        if (i > start) lines.push_back(region.substr(start, i - start));
        if (i < region.size()) {
          newlines += region[i] == '\n';
          draws += region[i] == '\r' && i + 1 < region.size() && region[i + 1] != '\n';
        }
        start = i + 1;
      }
    }
    EXPECT_EQ(newlines, 2u) << region;  // after the key line, and after the last position
    EXPECT_GE(draws, 5u) << region;
    for (const std::string& line : lines)
      EXPECT_LT(line.size(), static_cast<std::size_t>(columns)) << line;
    // Even a narrow line says how far the song is.
    static const std::regex clock(R"(\d:\d\d)");
    for (std::size_t i = 1; i < lines.size(); ++i)
      EXPECT_TRUE(std::regex_search(lines[i], clock)) << lines[i];
  }
}

// The wide position lines shown since `from` in the output.
std::vector<std::string> LinesSince(const std::string& shown, std::size_t from) {
  static const std::regex line(R"(order +\d+/\d+ +pattern[^\r\n]*)");
  std::vector<std::string> lines;
  const std::string text = shown.substr(std::min(from, shown.size()));
  for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator();
       ++it)
    lines.push_back(it->str());
  return lines;
}

// Waits for a position line after `from` that holds `text` (or, with absent, lacks it).
bool WaitForLine(test::PtyProcess& p, std::size_t from, const std::string& text,
                 bool absent = false) {
  return p.WaitFor(
      [&](const std::string& s) {
        for (const std::string& line : LinesSince(s, from))
          if ((line.find(text) != std::string::npos) != absent) return true;
        return false;
      },
      30s);
}

TEST(GusplayKeysTest, RepeatAndLoopShowOnThePositionLineAndPlayOn) {
  QEX_SKIP_WITHOUT_TESTDATA();
  // high-score.mod: a pass of 1:09.24, the second (its loop) of 1:09.12.
  auto p = Play({Mod("high-score.mod"), "--repeat", "2"});
  ASSERT_TRUE(WaitForLine(*p, 0, "/ 2:18.36  pass 1/2")) << p->Shown();
  // Up seven times: 70 s on, into the second pass.
  std::size_t at = p->Shown().size();
  p->Type("\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A");
  ASSERT_TRUE(WaitForLine(*p, at, "pass 2/2")) << p->Shown();
  // l: it loops, and the line says so in place of the passes.
  at = p->Shown().size();
  p->Type("l");
  ASSERT_TRUE(WaitForLine(*p, at, "  loop")) << p->Shown();
  // Looping, a jump past the second pass's end plays on in the third.
  at = p->Shown().size();
  p->Type("\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A");
  ASSERT_TRUE(p->WaitFor(
      [&](const std::string& s) {
        const auto lines = PositionLines(s.substr(at));
        return !lines.empty() && lines.back().centiseconds > 13'836;
      },
      30s))
      << p->Shown();
  // l again: it plays to the end of the pass playing; a jump past it ends the module.
  p->Type("l");
  ASSERT_TRUE(WaitForLine(*p, p->Shown().size(), "loop", true)) << p->Shown();
  p->Type("\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A\x1b[A");
  EXPECT_EQ(p->Wait(30s), 0) << p->Shown();
  EXPECT_NE(p->Shown().find("(skipped to the end)"), std::string::npos) << p->Shown();
}

TEST(GusplayKeysTest, ChannelKeysAndOptionsMuteAndSolo) {
  QEX_SKIP_WITHOUT_TESTDATA();
  auto p = Play({Mod("high-score.mod"), "--mute", "2"});
  ASSERT_TRUE(WaitForLine(*p, 0, "  muted 2")) << p->Shown();
  struct Step {
    const char* keys;
    const char* shown;  // on the line after the keys; empty: no channel is left out
  };
  const Step steps[] = {
      {"2", ""},          {"1", "muted 1"},
      {"3", "muted 1,3"}, {"4", "solo 2"},  // one channel heard of several
      {"s2", ""},                           // solo on the channel heard alone: every channel again
      {"s4", "solo 4"},   {"9", "solo 4"},  // a channel it does not have
      {"4", "muted 1-4"}, {"s3", "solo 3"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.keys);
    const std::size_t at = p->Shown().size();
    p->Type(step.keys);
    if (step.shown[0] != 0) {
      ASSERT_TRUE(WaitForLine(*p, at, std::string("  ") + step.shown)) << p->Shown().substr(at);
    } else {
      ASSERT_TRUE(p->WaitFor(
          [&](const std::string& s) {
            const auto lines = LinesSince(s, at);
            return !lines.empty() && lines.back().find("muted") == std::string::npos &&
                   lines.back().find("solo") == std::string::npos;
          },
          30s))
          << p->Shown().substr(at);
    }
  }
  p->Type("q");
  EXPECT_EQ(p->Wait(30s), 0) << p->Shown();

  // --solo: the others are left out from the start.
  auto solo = Play({Mod("high-score.mod"), "--solo", "1,3"});
  ASSERT_TRUE(WaitForLine(*solo, 0, "  muted 2,4")) << solo->Shown();
  solo->Type("q");
  EXPECT_EQ(solo->Wait(30s), 0) << solo->Shown();
}

TEST(GusplayKeysTest, HelpShowsTheKeysAndThePlayGoesOn) {
  QEX_SKIP_WITHOUT_TESTDATA();
  auto p = Play({Mod("high-score.mod")});
  ASSERT_TRUE(WaitForTime(*p, 20)) << p->Shown();
  EXPECT_NE(p->Shown().find("h more"), std::string::npos) << "the key line names h";
  const std::size_t at = p->Shown().size();
  p->Type("?");
  // The list's last line, then every line before it (the terminal may hand it over in pieces).
  ASSERT_TRUE(p->WaitForText("q, Esc               quit", 30s)) << p->Shown();
  for (const char* key : {"space", "left, right", "down, up             10 seconds back or on",
                          "p, n", "l    ", "1-9, 0", "s, then", "h, ?"})
    EXPECT_NE(p->Shown().find(key, at), std::string::npos) << key;
  // Below the list the position line goes on.
  const std::size_t listed = p->Shown().size();
  const int before = PositionLines(p->Shown()).back().centiseconds;
  ASSERT_TRUE(p->WaitFor(
      [&](const std::string& s) {
        const auto lines = PositionLines(s.substr(listed));
        return !lines.empty() && lines.back().centiseconds > before + 30;
      },
      30s))
      << p->Shown();
  p->Type("q");
  EXPECT_EQ(p->Wait(30s), 0) << p->Shown();
}

TEST(GusplayKeysTest, QuitEndsWithExitCodeZeroAfterSeveralFiles) {
  QEX_SKIP_WITHOUT_TESTDATA();
  // The shared directory: its second file does not load (said on its line), the third plays.
  const std::string dir = std::string(QEX_TESTDATA_DIR) + "/mods";
  for (const char* quit : {"q", "\x1b"}) {
    SCOPED_TRACE(quit[0] == 'q' ? "q" : "Esc");
    auto p = Play({dir});
    ASSERT_TRUE(WaitForTime(*p, 20)) << p->Shown();
    p->Type("n");
    ASSERT_TRUE(p->WaitForText("(3 of 8)", 30s)) << p->Shown();
    EXPECT_NE(p->Shown().find("area1-game2.mod: not a "), std::string::npos);
    const std::size_t third = p->Shown().find("(3 of 8)");
    ASSERT_TRUE(p->WaitFor(
        [&](const std::string& s) { return !PositionLines(s.substr(third)).empty(); }, 30s));
    p->Type(quit);
    EXPECT_EQ(p->Wait(30s), 0) << p->Shown();
    EXPECT_NE(p->Shown().find("(stopped)"), std::string::npos);
  }
}

}  // namespace
}  // namespace qex
