/*
 * Fills the in-memory log ring and the logger that feeds it, then checks the 400-line limit, the
 * newest-first order, the trimming of line ends and the timestamp prefix.
 */
#include "core/log.h"

#include <gtest/gtest.h>

#include <regex>

namespace vq {
namespace {

TEST(RingLog, KeepsTheNewest400NewestFirst) {
  RingLog ring;
  for (int i = 1; i <= 401; ++i)
    EXPECT_EQ(ring.Write("line " + std::to_string(i) + "\n"), 6u + std::to_string(i).size());
  ASSERT_EQ(ring.lines.size(), 400u);
  std::string text = ring.text();
  EXPECT_TRUE(text.starts_with("line 401\nline 400\n"));
  EXPECT_TRUE(text.ends_with("\nline 2"));
  EXPECT_EQ(text.find("line 1\n"), std::string::npos);
}

TEST(RingLog, StripsOnlyTrailingLineBreaks) {
  RingLog ring;
  ring.Write("a\nb\r\n\n");
  // An empty write still takes an entry, which shows as the leading break below.
  ring.Write("");
  EXPECT_EQ(ring.text(), "\na\nb");
}

TEST(Logger, PrefixesLocalDateAndTimeAndFillsTheRing) {
  EXPECT_TRUE(std::regex_match(logPrefix(), std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )")));
  logLine("relay wss://example: closed");
  std::string newest = diagLog().text().substr(0, diagLog().text().find('\n'));
  EXPECT_TRUE(std::regex_match(
      newest, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} relay wss://example: closed)")));
}

}  // namespace
}  // namespace vq
