/*
 * Checks how a web address is handed to an external program, using small shell scripts in place of
 * a browser. A test writes a script into a temporary folder, lets SpawnLinkOpener start it with
 * the address, and judges the result by the files the script leaves, by its exit status or by the
 * reports sent to the platform's sink. The child runs alongside the test, so its output may be
 * read only after WaitAll or after polling for the file. The headless opener, which only records
 * addresses, is covered first.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "Platform/Link/Link.h"
#include "Platform/PlatformLog.h"

namespace {

// A fresh folder for one test, deleted with its contents at the end of the scope. Tests declare it
// before the opener, so it is destroyed after it.
class TempFolder {
 public:
  TempFolder() {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/kelvane_link_XXXXXX";
    path_ = mkdtemp(pattern);
  }
  ~TempFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// A file that does not exist reads as an empty string, so the comparison in the test fails instead
// of throwing.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(HeadlessLinkOpener, RecordsAddressesAndRefusesOptionsAndEmpty) {
  platform::HeadlessLinkOpener opener;
  EXPECT_TRUE(opener.Open("http://example.org/bye"));
  EXPECT_FALSE(opener.Open(""));
  EXPECT_FALSE(opener.Open("--help"));
  // Refused addresses are not recorded; only the first call left an entry.
  ASSERT_EQ(opener.Opened().size(), 1u);
  EXPECT_EQ(opener.Opened()[0], "http://example.org/bye");
}

// The address reaches the program as one argument, untouched by any shell.
TEST(SpawnLinkOpener, PassesTheAddressAsOneArgumentWithoutAShell) {
  TempFolder temp;
  const std::string script = temp.Path() + "/opener.sh";
  const std::string out = temp.Path() + "/args.txt";
  {
    // The inner scope closes the script before it is started: its text must be on disk, and Linux
    // refuses to execute a file that is still open for writing.
    std::ofstream s(script);
    // printf repeats its format for each value, so the output is the argument count followed by
    // the arguments, each closed by a bar. One argument gives "1|address|".
    s << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << out << "'\n";
  }
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);

  platform::SpawnLinkOpener opener(script);
  // A shell would split this at the space, run touch after the semicolon and expand $(id). The
  // file named pwned would then exist.
  const std::string address = "http://x.org/a b;touch " + temp.Path() + "/pwned $(id)";
  ASSERT_TRUE(opener.Open(address));
  std::vector<int> codes = opener.WaitAll();
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0], 0);
  EXPECT_EQ(ReadAll(out), "1|" + address + "|");
  EXPECT_NE(access((temp.Path() + "/pwned").c_str(), F_OK), 0);
}

TEST(SpawnLinkOpener, CodePage1251AddressArrivesAsUtf8) {
  TempFolder temp;
  const std::string script = temp.Path() + "/opener.sh";
  const std::string out = temp.Path() + "/args.txt";
  {
    std::ofstream s(script);
    s << "#!/bin/sh\nprintf '%s' \"$1\" > '" << out << "'\n";
  }
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  platform::SpawnLinkOpener opener(script);
  // Byte C0 in code page 1251 is U+0410, which UTF-8 writes as the two bytes D0 90.
  ASSERT_TRUE(opener.Open("http://x.org/\xC0"));  // Cyrillic capital A
  opener.WaitAll();
  EXPECT_EQ(ReadAll(out), "http://x.org/\xD0\x90");
}

// xdg-open may run the browser itself and return only when it is closed: the program that
// opened the exit page must not wait for that.
TEST(SpawnLinkOpener, DestroyingTheOpenerDoesNotWaitForARunningChild) {
  TempFolder temp;
  const std::string script = temp.Path() + "/browser.sh";
  const std::string go = temp.Path() + "/go";
  const std::string out = temp.Path() + "/out.txt";
  {
    std::ofstream s(script);
    // The script looks for the go file 100 times, 0.1 s apart, so for about 10 s. Had the opener's
    // destructor waited, go would not exist yet and the script would write "timeout". Writing to a
    // .tmp name and renaming it keeps the test from reading a half-written result.
    s << "#!/bin/sh\n"
         "i=0\n"
         "while [ $i -lt 100 ]; do\n"
         "  if [ -e '"
      << go << "' ]; then echo released > '" << out << ".tmp'; mv '" << out << ".tmp' '" << out
      << "'; exit 0; fi\n"
         "  sleep 0.1; i=$((i + 1))\n"
         "done\n"
         "echo timeout > '"
      << out << ".tmp'; mv '" << out << ".tmp' '" << out << "'\n";
  }
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  {
    platform::SpawnLinkOpener opener(script);
    ASSERT_TRUE(opener.Open("http://example.org/bye"));
  }
  // Only now is the "browser" told to close.
  std::ofstream(go).put('\n');
  // Up to 300 waits of 100 ms, about 30 s: longer than the script's own limit, so its "timeout"
  // would be seen too.
  for (int i = 0; i < 300 && access(out.c_str(), F_OK) != 0; ++i) usleep(100 * 1000);
  EXPECT_EQ(ReadAll(out), "released\n");
}

TEST(SpawnLinkOpener, MissingProgramOrRefusedAddressFails) {
  platform::SpawnLinkOpener missing("kelvane-no-such-opener");
  EXPECT_FALSE(missing.Open("http://example.org"));
  platform::SpawnLinkOpener opener("true");
  EXPECT_FALSE(opener.Open("-x"));
  // The refused address started no child, so there is no exit status to collect.
  EXPECT_TRUE(opener.WaitAll().empty());
}

// An opener without a browser talks on the terminal and fails: its talk goes nowhere, its failure
// and a program that cannot be started reach the report sink.
TEST(SpawnLinkOpener, ChildOutputGoesNowhereAndFailuresAreReported) {
  TempFolder temp;
  const std::string script = temp.Path() + "/noisy.sh";
  {
    std::ofstream s(script);
    s << "#!/bin/sh\necho 'www-browser: not found'\necho 'no method available' >&2\nexit 3\n";
  }
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  std::vector<std::string> reports;
  platform::SetPlatformReportSink(
      [&](const platform::PlatformReport& report) { reports.push_back(report.description); });

  std::vector<int> codes;
  std::string printed = platform::CaptureStandardError([&] {
    platform::SpawnLinkOpener opener(script);
    ASSERT_TRUE(opener.Open("http://example.org/bye"));
    codes = opener.WaitAll();
    platform::SpawnLinkOpener missing("kelvane-no-such-opener");
    EXPECT_FALSE(missing.Open("http://example.org"));
  });
  // The sink's lambda refers to the local reports vector, so it has to be removed before the test
  // returns.
  platform::SetPlatformReportSink(nullptr);

  EXPECT_EQ(codes, std::vector<int>{3});
  EXPECT_EQ(printed, "");
  ASSERT_EQ(reports.size(), 2u) << ::testing::PrintToString(reports);
  EXPECT_EQ(reports[0], script + " ended with status 3 and did not open http://example.org/bye");
  // rfind with position 0 tests for a prefix; the reason that follows is left open.
  EXPECT_EQ(reports[1].rfind("cannot start kelvane-no-such-opener: ", 0), 0u) << reports[1];
}

}  // namespace
