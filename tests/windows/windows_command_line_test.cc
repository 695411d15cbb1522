#include "platform/windows_command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel {
namespace {

// How the C runtime (and CommandLineToArgvW, for every line we write) splits
// a command line: 2n backslashes before a quote give n and the quote toggles
// quoting; 2n+1 give n and a literal quote; other backslashes are literal.
std::vector<std::string> split_like_the_c_runtime(const std::string& line) {
  std::vector<std::string> args;
  size_t i = 0;
  // The program name: up to the closing quote, no escapes.
  if (i < line.size() && line[i] == '"') {
    const size_t end = line.find('"', 1);
    args.push_back(line.substr(1, end - 1));
    i = end + 1;
  }
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++backslashes;
        ++i;
      }
      if (i < line.size() && line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg.push_back('"');
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(backslashes, '\\');
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) arg.push_back(line[i++]);
      }
    }
    args.push_back(arg);
  }
  return args;
}

struct QuotingCase {
  std::string argument;
  std::string written;
};

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsItAndEscapesBackslashesBeforeQuotes) {
  const std::vector<QuotingCase> cases = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"tab\there", "\"tab\there\""},
      {"line\nbreak", "\"line\nbreak\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"\"", "\"\\\"\""},
      // Backslashes not before a quote stay as they are, quoted or not.
      {"C:\\Program Files\\x", "\"C:\\Program Files\\x\""},
      {"C:\\dir\\", "C:\\dir\\"},
      {"\\\\server\\share", "\\\\server\\share"},
      // ... but before the closing quote, or a literal one, they double.
      {"C:\\my dir\\", "\"C:\\my dir\\\\\""},
      {"a\\\"b", "\"a\\\\\\\"b\""},
      {"中文 参数", "\"中文 参数\""},
  };
  for (const auto& c : cases) {
    std::string line;
    append_windows_argument(line, c.argument);
    EXPECT_EQ(line, c.written) << "argument: " << c.argument;
  }
}

TEST(WindowsCommandLine, EveryArgumentComesBackIntact) {
  const std::vector<std::string> args = {
      "plain", "", "two words", " ", "  lead and trail  ", "tab\there", "\"", "\\\"", "\\\\\"\"", "a\\b\\\\c",
      "end\\", "end\\\\", "quote at end\"", "\"quoted\"", "C:\\my dir\\", "中文\\\"混合\" 文字", "-Command",
      "$x='a b'; Write-Host \"$x\"\nnext line"};
  Result<std::string> line = windows_command_line("C:\\Tools Dir\\adb.exe", args);
  ASSERT_TRUE(line.ok()) << line.error();
  std::vector<std::string> expected = {"C:\\Tools Dir\\adb.exe"};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(split_like_the_c_runtime(*line), expected);
}

TEST(WindowsCommandLine, ProgramNameIsAlwaysQuotedAndMayNotHoldAQuote) {
  Result<std::string> line = windows_command_line("C:\\dir\\", {});
  ASSERT_TRUE(line.ok());
  EXPECT_EQ(*line, "\"C:\\dir\\\"");

  Result<std::string> bad = windows_command_line("C:\\a\"b.exe", {"x"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error(), "program name contains `\"`");
}

}  // namespace
}  // namespace quorvel
