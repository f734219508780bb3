/*
 * Compares TextNumberScanner with formatted stream extraction of doubles, the reference for both
 * the values and the way a scan ends. scanAll drains a scanner into a Scan, extractAll reads the
 * same text with operator>>, and expectSameAsExtraction holds the two results against each other.
 * At the default block size it also runs scanText on the text in memory. A table, extreme values
 * and seeded random text go through this comparison, while offsets, block boundaries and calls
 * after the end are checked on scanners directly.
 */
#include "Event/TextNumberScanner.hh"

#include <gtest/gtest.h>

#include <cstring>
#include <locale>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One finished scan: the numbers before the stop, the result that caused it, and the text and byte
// offset of the token found there.
struct Scan {
  std::vector<double> numbers;
  TextNumberScanner::Result last = TextNumberScanner::number;
  std::string offendingText;
  std::uint64_t lastOffset = 0;
};

Scan scanAll(const std::string& text, std::size_t blockSize = TextNumberScanner::defaultBlockSize) {
  std::istringstream in(text);
  TextNumberScanner scanner(in, blockSize);
  Scan scan;
  double value = 0;
  while ((scan.last = scanner.next(value)) == TextNumberScanner::number) scan.numbers.push_back(value);
  // Read after the loop, so both describe the token that ended the scan: for "1 2 abc 3" that is
  // "abc" at offset 4.
  scan.offendingText = scanner.offendingText();
  scan.lastOffset = scanner.tokenOffset();
  return scan;
}

// The reference: formatted extraction of doubles, read until the first failure.
// Returns whether it stopped at the end of the text (true) or on a failure.
bool extractAll(const std::string& text, std::vector<double>& numbers) {
  std::istringstream in(text);
  // Keeps '.' as the decimal point and digit grouping off, whatever global locale is set.
  in.imbue(std::locale::classic());
  double value;
  for (;;) {
    in >> std::ws;
    // The end is tested before the next extraction, so "1 2" returns true. An incomplete "1e" also
    // runs into the end, but inside the extraction below, and returns false.
    if (in.eof()) return true;
    if (!(in >> value)) return false;
    numbers.push_back(value);
  }
}

// Compares representations because == takes -0.0 and 0.0 for equal, and "-0" must keep its sign.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expectSameAsExtraction(const std::string& text, std::size_t blockSize) {
  std::vector<double> expected;
  const bool cleanEnd = extractAll(text, expected);
  const Scan scan = scanAll(text, blockSize);
  // Equal sizes are a precondition of the loop, which indexes both vectors; a mismatch returns
  // here.
  ASSERT_EQ(scan.numbers.size(), expected.size()) << "text: \"" << text << "\"";
  for (std::size_t i = 0; i < expected.size(); ++i)
    ASSERT_TRUE(sameBits(scan.numbers[i], expected[i]))
        << "number " << i << ": " << scan.numbers[i] << " vs " << expected[i] << " in \"" << text << "\"";
  EXPECT_EQ(scan.last, cleanEnd ? TextNumberScanner::endOfInput : TextNumberScanner::notANumber)
      << "text: \"" << text << "\"";
  // scanText takes no block size, so calls with small blocks have nothing more to compare.
  if (blockSize != TextNumberScanner::defaultBlockSize) return;
  // The scan of the text in memory: the same numbers, bit for bit, and the
  // same end at the same offset.
  std::vector<double> inMemory;
  std::size_t stop = 0;
  // The length is passed along because the texts may contain NUL bytes.
  const TextNumberScanner::Result end = TextNumberScanner::scanText(text.c_str(), text.size(), inMemory, stop);
  ASSERT_EQ(inMemory.size(), expected.size()) << "text: \"" << text << "\"";
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_TRUE(sameBits(inMemory[i], expected[i]));
  EXPECT_EQ(end, scan.last);
  if (end == TextNumberScanner::notANumber) EXPECT_EQ(stop, scan.lastOffset);
}

}  // namespace

TEST(TextNumberScanner, ReadsTheNumberSyntaxOfFormattedExtraction) {
  struct Case {
    std::string text;
    std::vector<double> numbers;
    TextNumberScanner::Result last;
    // Runs up to the next whitespace. After a complete number it starts behind it (",5" in "1,5"),
    // but an incomplete number is given from its own start ("1e+"). The NUL and the bytes ff and
    // fe are expected as '?'.
    std::string offending;
  };
  const auto end = TextNumberScanner::endOfInput;
  const auto nan = TextNumberScanner::notANumber;
  const std::vector<Case> cases = {
      {"", {}, end, ""},
      {" \t\r\n\v\f", {}, end, ""},
      {"1000 0 0 0", {1000, 0, 0, 0}, end, ""},
      {"1000\n0\n0\n0\n", {1000, 0, 0, 0}, end, ""},
      {"-12.5 +3 .5 5. 1e3 1E-2 2.5e+1", {-12.5, 3, 0.5, 5, 1000, 0.01, 25}, end, ""},
      {"00012 -0 0.000", {12, -0.0, 0}, end, ""},
      {"1.5-2", {1.5, -2}, end, ""},          // a number ends where it cannot go on
      {"1.5.3", {1.5, 0.3}, end, ""},
      {"1e3.5", {1000, 0.5}, end, ""},
      {"1.5abc", {1.5}, nan, "abc"},
      {"0x10", {0}, nan, "x10"},
      {"1 2 abc 3", {1, 2}, nan, "abc"},
      {"nan", {}, nan, "nan"},
      {"inf 1", {}, nan, "inf"},
      {"+", {}, nan, "+"},
      {"- 1", {}, nan, "-"},
      {".", {}, nan, "."},
      {"+.e1", {}, nan, "+.e1"},
      {"1e", {}, nan, "1e"},
      {"1e+ 2", {}, nan, "1e+"},
      {"2 1e400", {2}, nan, "1e400"},        // overflow fails, as in extraction
      {"1e-400", {0}, end, ""},              // underflow reads as zero
      {"1,5", {1}, nan, ",5"},
      {std::string("7\0 8", 4), {7}, nan, "?"},
      {"3 \xff\xfe", {3}, nan, "??"},
  };
  for (const Case& c : cases) {
    const Scan scan = scanAll(c.text);
    ASSERT_EQ(scan.numbers.size(), c.numbers.size()) << "text: \"" << c.text << "\"";
    for (std::size_t i = 0; i < c.numbers.size(); ++i)
      EXPECT_TRUE(sameBits(scan.numbers[i], c.numbers[i])) << "text: \"" << c.text << "\" number " << i;
    EXPECT_EQ(scan.last, c.last) << "text: \"" << c.text << "\"";
    EXPECT_EQ(scan.offendingText, c.offending) << "text: \"" << c.text << "\"";
    // The table agrees with formatted extraction itself.
    expectSameAsExtraction(c.text, TextNumberScanner::defaultBlockSize);
  }
}

// No expected values are written down; extraction supplies them. 9007199254740993 is 2^53 + 1,
// halfway between two doubles, and rounds to the even 9007199254740992. The exponents around 22
// matter because 1e22 is the largest power of ten a double holds exactly. 1.7976931348623158e308
// still rounds to the largest double, and 2.4e-324, less than half the smallest subnormal, to
// zero.
TEST(TextNumberScanner, ConvertsExactly) {
  // Values whose nearest double a naive digit-by-digit parser misses.
  const std::string text = "0.1 938.27208816 1.7976931348623157e308 2.2250738585072011e-308 "
                           "9007199254740993 0.30000000000000004 123456789012345678901234567890 "
                           // around the limits of the exact fast conversion
                           "9007199254740992 9007199254740992e22 9007199254740992e-22 9007199254740991.5 "
                           "1e22 1e23 1e-22 1e-23 1234567890123456789 12345678901234567890 0.1234567890123456789 "
                           "0.000000000000000000000000000001 100000000000000000000000e-30 -0e999 0e-999 "
                           "7.0e-10 1.7976931348623158e308 4.9e-324 2.4e-324";
  expectSameAsExtraction(text, TextNumberScanner::defaultBlockSize);
}

TEST(TextNumberScanner, StaysAtItsFinalAnswer) {
  std::istringstream in("4 x 5");
  TextNumberScanner scanner(in);
  double value = -1;
  ASSERT_EQ(scanner.next(value), TextNumberScanner::number);
  EXPECT_EQ(value, 4);
  EXPECT_EQ(scanner.next(value), TextNumberScanner::notANumber);
  EXPECT_EQ(scanner.tokenOffset(), 2u);
  // A repeated call does not skip the x to reach the 5, and value keeps the 4 of the last success.
  EXPECT_EQ(scanner.next(value), TextNumberScanner::notANumber);
  EXPECT_EQ(value, 4);

  std::istringstream empty("  ");
  TextNumberScanner atEnd(empty);
  EXPECT_EQ(atEnd.next(value), TextNumberScanner::endOfInput);
  EXPECT_EQ(atEnd.next(value), TextNumberScanner::endOfInput);
}

TEST(TextNumberScanner, NumbersAcrossBlockBoundariesAndOffsets) {
  // Numbers of every length put at every position relative to small blocks.
  std::string text;
  std::vector<double> expected;
  std::vector<std::uint64_t> offsets;
  for (int i = 0; i < 400; ++i) {
    // Lengths run from 7 characters ("-.25e-0") to 29, below the smallest block, so none may be
    // refused. Length, exponent and gap width together repeat only after 345 numbers.
    const std::string number = "-" + std::string(std::size_t(i % 23), '7') + ".25e-" + std::to_string(i % 5);
    text += std::string(std::size_t(i % 3 + 1), i % 2 ? ' ' : '\n');
    // Taken between the separators and the number, so it points at the minus sign; the first is 1,
    // behind one newline.
    offsets.push_back(text.size());
    text += number;
    expected.push_back(std::stod(number));
  }
  // The text has roughly 8000 bytes, so even blocks of 1000 end inside it several times.
  for (std::size_t blockSize : {64u, 65u, 97u, 128u, 1000u}) {
    std::istringstream in(text);
    TextNumberScanner scanner(in, blockSize);
    double value;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      ASSERT_EQ(scanner.next(value), TextNumberScanner::number) << "block " << blockSize << " number " << i;
      ASSERT_EQ(value, expected[i]) << "block " << blockSize << " number " << i;
      ASSERT_EQ(scanner.tokenOffset(), offsets[i]) << "block " << blockSize << " number " << i;
    }
    EXPECT_EQ(scanner.next(value), TextNumberScanner::endOfInput);
  }
}

TEST(TextNumberScanner, NumberLongerThanABlockIsRefused) {
  const std::string text = "1 " + std::string(200, '9') + " 2";
  // The 200 digits do not fit into 64 bytes. The scan must stop at their start, offset 2, and not
  // deliver them in pieces.
  const Scan scan = scanAll(text, 64);
  EXPECT_EQ(scan.numbers, std::vector<double>{1});
  EXPECT_EQ(scan.last, TextNumberScanner::notANumber);
  EXPECT_EQ(scan.lastOffset, 2u);
  // A block of 256 holds the digits, and their value, about 1e200, is within the range of a
  // double.
  EXPECT_EQ(scanAll(text, 256).numbers.size(), 3u);
}

// Seeded random texts: near-numbers from the characters of the number syntax,
// and arbitrary bytes.  The scanner must agree with formatted extraction
// number for number (bit for bit) and in how it ends, whatever the block size.
TEST(TextNumberScanner, AgreesWithFormattedExtractionOnRandomText) {
  std::mt19937 random(20240611u);
  // Digits make up 40 of the 52 characters, so long numbers are common; x, the one character
  // outside the syntax, comes up once in 52.
  const std::string alphabet = "0123456789012345678901234567890123456789+-..eE  \n\t x";
  std::uniform_int_distribution<int> length(0, 300);
  std::uniform_int_distribution<int> pick(0, int(alphabet.size()) - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> block(64, 200);
  for (int round = 0; round < 4000; ++round) {
    std::string text(std::size_t(length(random)), ' ');
    // Rounds 3, 7, 11 and so on. They are odd, so arbitrary bytes meet only the default block
    // size, and small blocks only the alphabet.
    const bool anyBytes = round % 4 == 3;
    for (char& c : text) c = anyBytes ? char(byte(random)) : alphabet[std::size_t(pick(random))];
    const std::size_t blockSize = round % 2 ? TextNumberScanner::defaultBlockSize : std::size_t(block(random));
    // Small blocks refuse numbers longer than a block; keep to shorter ones.
    if (blockSize < 4096) {
      std::size_t run = 0, longest = 0;
      for (char c : text) {
        run = (c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f') ? 0 : run + 1;
        longest = std::max(longest, run);
      }
      // A run may hold several numbers, as "1.5-2" does, so this skips some texts that would fit.
      if (longest >= blockSize) continue;
    }
    expectSameAsExtraction(text, blockSize);
    // A failed ASSERT in the helper returns from the helper only; this ends the rounds too.
    if (HasFatalFailure()) return;
  }
}
