#ifndef EVENT_TEXTNUMBERSCANNER_HH
#define EVENT_TEXTNUMBERSCANNER_HH

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

// Reads decimal numbers separated by white space from a stream, in large
// blocks, the way formatted extraction of doubles reads them: optional sign,
// digits, optional fraction and optional exponent ("12", "-0.5", ".5", "5.",
// "+1.2e-3").  A number ends at the first character that cannot continue it,
// so "1.5-2" is the two numbers 1.5 and -2.  Not numbers: text that does not
// begin like one ("abc", "nan", "inf", "+", "."), a mantissa followed by an
// exponent mark without digits ("1e", "1e+"), and a value beyond the range of
// double ("1e400").  Values too small for double read as 0 or a subnormal.
//
// This is the reading speed of the event files: no locale, no per-number
// stream machinery, exact decimal-to-binary conversion (std::from_chars).
class TextNumberScanner {
public:
  enum Result { number, endOfInput, notANumber };

  // blockSize is also the longest number accepted; longer ones are reported
  // as notANumber, which bounds the memory spent on a corrupt file.
  explicit TextNumberScanner(std::istream& in, std::size_t blockSize = defaultBlockSize);

  // The next number in `value`, or why there is none.  After endOfInput or
  // notANumber every further call gives the same answer and leaves `value`.
  Result next(double& value);

  // Bytes from the start of the stream to the first character of the last
  // token looked at (the offending one after notANumber).
  std::uint64_t tokenOffset() const { return _tokenOffset; }
  // The first characters of the offending token, non-printable bytes as '?'.
  const std::string& offendingText() const { return _offendingText; }

  static constexpr std::size_t defaultBlockSize = std::size_t(1) << 20;

  // The numbers of a text in memory, [text, text + size), appended to
  // values: the same syntax and the same values as next() gives for the same
  // bytes.  text[size] must be readable and be white space or '\0', so that
  // a piece of a larger text cut at white space can be scanned on its own.
  // Returns endOfInput when every token was a number, else notANumber with
  // stopOffset the offset of the first token that is not one.  A number of
  // defaultBlockSize or more characters counts as none, as for next().
  static Result scanText(const char* text, std::size_t size, std::vector<double>& values,
                         std::size_t& stopOffset);

private:
  std::size_t readMore();  // keeps the unread bytes, appends a block; bytes read
  struct Digits {           // the number as mantissa * 10^exponent
    std::uint64_t mantissa = 0;  // its first 19 significant digits
    int significant = 0;         // count of significant digits
    long exponent = 0;
    bool negative = false;
  };
  // Scans the number at s[from]; s[end] must stop every number (the sentinel
  // or white space).
  static std::size_t scanNumber(const char* s, std::size_t end, std::size_t from, bool& needMore, Digits& digits);
  // The value of the number [first, last) that scanNumber found; false when
  // it is beyond the range of double.
  static bool convert(const char* first, const char* last, const Digits& digits, double& value);
  Result fail(std::size_t tokenStart);

  std::istream& _in;
  std::vector<char> _buffer;
  std::size_t _blockSize;
  std::size_t _pos = 0;          // next unread byte in _buffer
  std::size_t _end = 0;          // end of valid bytes in _buffer
  std::uint64_t _discarded = 0;  // stream bytes dropped before _buffer[0]
  bool _inputExhausted = false;
  Result _stopped = number;      // endOfInput or notANumber once reached
  std::uint64_t _tokenOffset = 0;
  std::string _offendingText;
};

#endif
