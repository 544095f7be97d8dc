#include <gtest/gtest.h>

#include "app/CommandLine.h"

namespace {

struct Case {
  std::vector<const char*> args;
  std::optional<std::uint32_t> seed;
  std::optional<std::uint64_t> stepMicroseconds;
  const char* error;
};

// Values are read whole or refused: a refused flag names itself, the first one wins.
TEST(CommandLine, ReadsSeedAndFixedStepOrNamesWhatItCannotRead) {
  const Case cases[] = {
      {{"--seed=42", "--fixed-step=0.02"}, 42u, 20000u, ""},
      {{"--seed=4294967295", "--fixed-step=10"}, 4294967295u, 10000000u, ""},
      {{"--fixed-step=1e-6"}, std::nullopt, 1u, ""},
      {{"--seed=4294967296"}, std::nullopt, std::nullopt, "--seed=4294967296"},
      {{"--seed=-1"}, std::nullopt, std::nullopt, "--seed=-1"},
      {{"--seed=", "--seed=x"}, std::nullopt, std::nullopt, "--seed="},
      {{"--seed=7x"}, std::nullopt, std::nullopt, "--seed=7x"},
      {{"--fixed-step=0"}, std::nullopt, std::nullopt, "--fixed-step=0"},
      {{"--fixed-step=-0.1"}, std::nullopt, std::nullopt, "--fixed-step=-0.1"},
      {{"--fixed-step=nan"}, std::nullopt, std::nullopt, "--fixed-step=nan"},
      {{"--fixed-step=inf"}, std::nullopt, std::nullopt, "--fixed-step=inf"},
      {{"--fixed-step=11"}, std::nullopt, std::nullopt, "--fixed-step=11"},
      {{"--fixed-step=1e-7"}, std::nullopt, std::nullopt, "--fixed-step=1e-7"},
      {{"--seedling=3", "--fixed-stepper=1"}, std::nullopt, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"kelvane"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    CPCommandLine line = ReadCommandLine(static_cast<int>(argv.size()), argv.data());
    const std::string shown = ::testing::PrintToString(c.args);
    EXPECT_EQ(line.seed, c.seed) << shown;
    EXPECT_EQ(line.fixedStepMicroseconds, c.stepMicroseconds) << shown;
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
