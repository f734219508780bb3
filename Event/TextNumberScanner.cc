#include "Event/TextNumberScanner.hh"

#include <charconv>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>

namespace {

// The white space of the "C" locale, which formatted extraction skips.
inline bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

constexpr std::size_t minimalBlockSize = 64;
constexpr std::size_t previewLength = 16;
// Follows the buffered bytes: neither white space nor part of a number.
constexpr char sentinel = '\0';

}  // namespace

TextNumberScanner::TextNumberScanner(std::istream& in, std::size_t blockSize)
    : _in(in), _blockSize(blockSize < minimalBlockSize ? minimalBlockSize : blockSize) {
  _buffer.resize(_blockSize + 1);  // one more for the sentinel
  _buffer[0] = sentinel;
}

std::size_t TextNumberScanner::readMore() {
  if (_inputExhausted) return 0;
  if (_pos > 0) {  // keep only the bytes not yet consumed
    std::memmove(_buffer.data(), _buffer.data() + _pos, _end - _pos);
    _discarded += _pos;
    _end -= _pos;
    _pos = 0;
    _buffer[_end] = sentinel;
  }
  if (_end == _blockSize) return 0;  // one token fills the whole buffer
  std::streambuf* source = _in.rdbuf();
  const std::streamsize got =
      source == nullptr ? 0 : source->sgetn(_buffer.data() + _end, std::streamsize(_blockSize - _end));
  if (got <= 0) {
    _inputExhausted = true;
    return 0;
  }
  _end += std::size_t(got);
  _buffer[_end] = sentinel;
  return std::size_t(got);
}

// Scans the number starting at `from`.  Returns its end index, or `from`
// when the text there is not a number.  needMore tells that the scan ran into
// the end of the buffered bytes, so that more input could change the answer.
// On the way it gathers what the exact fast conversion needs.
std::size_t TextNumberScanner::scanNumber(const char* s, std::size_t end, std::size_t from, bool& needMore,
                                          Digits& digits) {
  // Locals only inside the loops: stores through references could alias the
  // char buffer and force reloads on every byte.  The sentinel after the last
  // buffered byte stops every loop, so no loop tests for the end: the scan
  // ran into the end exactly when it stopped there.
  std::size_t i = from;
  std::uint64_t mantissa = 0;
  int significant = 0;
  long exponent = 0;
  bool negative = false;
  auto addDigit = [&](char c) {
    if (significant > 0 || c != '0') {  // leading zeros carry no precision
      if (significant < 19) mantissa = mantissa * 10 + std::uint64_t(c - '0');
      ++significant;
    }
  };
  auto finish = [&](std::size_t result) {
    needMore = i == end;
    digits.mantissa = mantissa;
    digits.significant = significant;
    digits.exponent = exponent;
    digits.negative = negative;
    return result;
  };

  if (s[i] == '+' || s[i] == '-') {
    negative = s[i] == '-';
    ++i;
  }
  const std::size_t intStart = i;
  while (isDigit(s[i])) addDigit(s[i++]);
  std::size_t mantissaDigits = i - intStart;
  if (s[i] == '.') {
    ++i;
    const std::size_t fracStart = i;
    while (isDigit(s[i])) addDigit(s[i++]);
    mantissaDigits += i - fracStart;
    exponent = -long(i - fracStart);
  }
  if (mantissaDigits == 0) return finish(from);
  if (s[i] == 'e' || s[i] == 'E') {
    ++i;
    bool negativeExponent = false;
    if (s[i] == '+' || s[i] == '-') negativeExponent = s[i++] == '-';
    const std::size_t expStart = i;
    long written = 0;
    while (isDigit(s[i])) {
      if (written < 100000) written = written * 10 + (s[i] - '0');  // saturates: only |e| <= 22 matters
      ++i;
    }
    if (i == expStart) return finish(from);  // "1e": extraction fails on it as well
    exponent += negativeExponent ? -written : written;
  }
  return finish(i);
}

namespace {

// Clinger's fast path: an integer mantissa below 2^53 and a power of ten up to
// 10^22 are both exact doubles, so one multiplication or division gives the
// correctly rounded value, the same as any exact conversion.
bool exactFastValue(std::uint64_t mantissa, int significant, long exponent, bool negative, double& value) {
  static const double powersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                       1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (significant > 19 || mantissa > (std::uint64_t(1) << 53)) return false;
  if (mantissa == 0) {
    exponent = 0;  // any exponent of zero digits is zero
  }
  if (exponent < -22 || exponent > 22) return false;
  double v = double(mantissa);
  v = exponent < 0 ? v / powersOfTen[-exponent] : v * powersOfTen[exponent];
  value = negative ? -v : v;
  return true;
}

}  // namespace

TextNumberScanner::Result TextNumberScanner::fail(std::size_t tokenStart) {
  _stopped = notANumber;
  _tokenOffset = _discarded + tokenStart;
  _offendingText.clear();
  for (std::size_t i = tokenStart; i < _end && _offendingText.size() < previewLength && !isBlank(_buffer[i]); ++i) {
    const unsigned char c = static_cast<unsigned char>(_buffer[i]);
    _offendingText += (c >= 0x20 && c < 0x7f) ? char(c) : '?';
  }
  return notANumber;
}

TextNumberScanner::Result TextNumberScanner::next(double& value) {
  if (_stopped != number) return _stopped;

  // Skip white space, refilling as needed.
  for (;;) {
    while (isBlank(_buffer[_pos])) ++_pos;  // the sentinel is no blank
    if (_pos < _end) break;
    if (readMore() == 0) {
      _stopped = endOfInput;
      _tokenOffset = _discarded + _pos;
      return endOfInput;
    }
  }

  // Find the end of the number; a number cut by the block end is re-scanned
  // once the next block is in.
  std::size_t stop;
  Digits digits;
  for (;;) {
    bool needMore = false;
    stop = scanNumber(_buffer.data(), _end, _pos, needMore, digits);
    if (!needMore || _inputExhausted) break;
    if (readMore() == 0 && !_inputExhausted) return fail(_pos);  // longer than a block
  }
  if (stop == _pos) return fail(_pos);

  double parsed = 0.0;
  if (!convert(_buffer.data() + _pos, _buffer.data() + stop, digits, parsed)) return fail(_pos);
  value = parsed;
  _tokenOffset = _discarded + _pos;
  _pos = stop;
  return number;
}

bool TextNumberScanner::convert(const char* first, const char* last, const Digits& digits, double& value) {
  if (exactFastValue(digits.mantissa, digits.significant, digits.exponent, digits.negative, value)) return true;
  double parsed = 0.0;
  if (*first == '+') ++first;  // from_chars takes no plus sign
  const std::from_chars_result r = std::from_chars(first, last, parsed);
  if (r.ec == std::errc::result_out_of_range) {
    // Beyond the range of double (rare): decide as formatted extraction
    // does, which refuses overflow and takes underflow.
    std::istringstream text(std::string(first, last));
    text.imbue(std::locale::classic());
    if (!(text >> parsed)) return false;
  } else if (r.ec != std::errc() || r.ptr != last) {
    return false;
  }
  value = parsed;
  return true;
}

TextNumberScanner::Result TextNumberScanner::scanText(const char* text, std::size_t size, std::vector<double>& values,
                                                      std::size_t& stopOffset) {
  std::size_t pos = 0;
  for (;;) {
    while (pos < size && isBlank(text[pos])) ++pos;
    if (pos >= size) return endOfInput;
    bool needMore = false;
    Digits digits;
    const std::size_t stop = scanNumber(text, size, pos, needMore, digits);
    double value = 0.0;
    if (stop == pos || stop - pos >= defaultBlockSize || !convert(text + pos, text + stop, digits, value)) {
      stopOffset = pos;
      return notANumber;
    }
    values.push_back(value);
    pos = stop;
  }
}
