/*
 * Feeds argument lists to ReadCommandLine and compares the seed, the fixed steps, the error text
 * and the help flag it returns with a table of expected results. A second test asks for help and
 * searches the usage text for the flags and environment variables a user can set. The tests share
 * no state and need neither a window nor data files.
 */
#include <gtest/gtest.h>

#include "app/CommandLine.h"

namespace {

// args leaves out the program name, which the loop adds. An empty error means the line was
// accepted; otherwise it is the refused argument, word for word.
struct Case {
  std::vector<const char*> args;
  std::optional<std::uint32_t> seed;
  std::vector<std::uint64_t> stepsMicroseconds;
  const char* error;
};

// Values are read whole or refused: a refused flag names itself, the first one wins. A list of
// steps is refused whole when one of them is.
TEST(CommandLine, ReadsSeedAndFixedStepOrNamesWhatItCannotRead) {
  // One step and 64 more make 65, too many for a list. The string must outlive the table, which
  // keeps pointers into it.
  std::string tooMany = "--fixed-step=0.01";
  for (int i = 0; i < 64; ++i) tooMany += ",0.01";
  // The rows sit on the limits: 4294967295 is the largest 32-bit seed and one more is refused, not
  // wrapped to 0. A step of 1e-6 s is 1 microsecond, while 1e-7 s is less than one and is refused.
  // "--seedling=3" shows that a flag must match up to its equals sign.
  const Case cases[] = {
      {{"--seed=42", "--fixed-step=0.02"}, 42u, {20000u}, ""},
      {{"--seed=4294967295", "--fixed-step=10"}, 4294967295u, {10000000u}, ""},
      {{"--fixed-step=1e-6"}, std::nullopt, {1u}, ""},
      {{"--fixed-step=0.016,0.05"}, std::nullopt, {16000u, 50000u}, ""},
      {{"--fixed-step=0.02,0.03,0.02"}, std::nullopt, {20000u, 30000u, 20000u}, ""},
      {{"--seed=4294967296"}, std::nullopt, {}, "--seed=4294967296"},
      {{"--seed=-1"}, std::nullopt, {}, "--seed=-1"},
      {{"--seed=", "--seed=x"}, std::nullopt, {}, "--seed="},
      {{"--seed=7x"}, std::nullopt, {}, "--seed=7x"},
      {{"--fixed-step=0"}, std::nullopt, {}, "--fixed-step=0"},
      {{"--fixed-step=-0.1"}, std::nullopt, {}, "--fixed-step=-0.1"},
      {{"--fixed-step=nan"}, std::nullopt, {}, "--fixed-step=nan"},
      {{"--fixed-step=inf"}, std::nullopt, {}, "--fixed-step=inf"},
      {{"--fixed-step=11"}, std::nullopt, {}, "--fixed-step=11"},
      {{"--fixed-step=1e-7"}, std::nullopt, {}, "--fixed-step=1e-7"},
      {{"--fixed-step=0.02,"}, std::nullopt, {}, "--fixed-step=0.02,"},
      {{"--fixed-step=,0.02"}, std::nullopt, {}, "--fixed-step=,0.02"},
      {{"--fixed-step=0.02,,0.03"}, std::nullopt, {}, "--fixed-step=0.02,,0.03"},
      {{"--fixed-step=0.02,0"}, std::nullopt, {}, "--fixed-step=0.02,0"},
      {{"--fixed-step=0.02, 0.03"}, std::nullopt, {}, "--fixed-step=0.02, 0.03"},
      {{tooMany.c_str()}, std::nullopt, {}, tooMany.c_str()},
      {{"--seedling=3", "--fixed-stepper=1"}, std::nullopt, {}, ""},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"kelvane"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CPCommandLine line = ReadCommandLine(static_cast<int>(argv.size()), argv.data());
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(line.seed, c.seed) << shown;
    EXPECT_EQ(line.fixedStepsMicroseconds, c.stepsMicroseconds) << shown;
    EXPECT_EQ(line.error, c.error) << shown;
    EXPECT_FALSE(line.help) << shown;
  }
}

TEST(CommandLine, UsageNamesEveryFlagAndEnvironmentVariable) {
  const char* argv[] = {"kelvane", "--windowed", "--help"};
  CPCommandLine line = ReadCommandLine(3, argv);
  EXPECT_TRUE(line.help);
  const std::string usage = UsageText();
  for (const char* name :
       {"--headless", "--windowed", "--fullscreen", "--exit", "--seed=", "--fixed-step=", "--help",
        "KELVANE_HEADLESS", "KELVANE_LOG", "KELVANE_RECORD", "KELVANE_HEAP_EVERY",
        "KELVANE_HEADLESS_EVENTS", "KELVANE_HEADLESS_FAIL", "KELVANE_UNCAPPED"})
    EXPECT_NE(usage.find(name), std::string::npos) << name;
}

}  // namespace
