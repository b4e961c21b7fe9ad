// The strict readers of protocol.hpp: a pull reader over the text that keeps
// its line and column, and typed decoding from its tokens straight into the
// records, with no document in between, led by each record's description.
//
// Where an error is reported: the position is that of the last byte consumed
// (column 0 before the first byte of a line), counted in bytes from 1. Errors
// about the byte the reader is looking at count that byte as consumed, so a
// stray character is pointed at itself. A value of the wrong type is consumed
// first when it is a scalar (so the error points at its end) and not when it
// is an array or object (so the error points just before it). A missing
// field and a short array are reported where that object or array ended,
// since only its end tells; a repeated field just after its key.
#include "addin_messages/described.hpp"
#include "addin_messages/protocol.hpp"
#include "utils/text/utf8.hpp"

#include <boost/describe/enumerators.hpp>
#include <boost/mp11/algorithm.hpp>

#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <utility>
#include <vector>

namespace vd::revit {
namespace {

// Records nest a handful of levels; values skipped under unknown keys may
// nest deeper, but not without bound: an array or object at this level is
// refused (the outermost record is level 1).
constexpr int kMaxDepth = 128;

// Thrown inside the reader, caught by the read_* entry points: every error
// ends the reading of the whole text.
struct ReadError {
  std::string text;
};

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

// A string read, as quoted in an error text: control characters, quotation
// marks and reverse solidi escaped, so that the error stays on one line and
// the string's ends are plain to see.
std::string quoted(std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::uint32_t escaped = 0x110000;  // none
    switch (c) {
      case '\0':
        out += "\\0";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '"':
        out += "\\\"";
        continue;
      case '\\':
        out += "\\\\";
        continue;
      default:
        if (c < 0x20 || c == 0x7F) escaped = c;
        // C1 controls, U+0080 to U+009F: C2 80 to C2 9F (the text is valid UTF-8).
        if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) < 0xA0) {
          escaped = static_cast<unsigned char>(s[i + 1]);
          ++i;
        }
    }
    if (escaped == 0x110000) {
      out.push_back(char(c));
      continue;
    }
    out += "\\u{";
    if (escaped >= 0x10) out.push_back(kHex[escaped >> 4]);
    out.push_back(kHex[escaped & 0xF]);
    out += "}";
  }
  out += "\"";
  return out;
}

// A double in plain positional notation with the fewest digits that read
// back to the same value, and always with a fractional part ("1000.0",
// "0.0001", "-0.0"), so that a float is never mistaken for an integer in an
// error text.
std::string float_text(double value) {
  char buf[64];
  const auto done = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, std::size_t(done.ptr - buf));  // "-1.2345e+07"
  const std::size_t e = sci.find('e');
  std::string_view mantissa = sci.substr(0, e);
  int exponent = 0;
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  std::string out;
  if (!mantissa.empty() && mantissa[0] == '-') {
    out.push_back('-');
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  // value = 0.d1d2d3... * 10^(exponent + 1)
  const int point = exponent + 1;
  if (point <= 0) {
    out += "0.";
    out.append(std::size_t(-point), '0');
    out += digits;
  } else if (std::size_t(point) >= digits.size()) {
    out += digits;
    out.append(std::size_t(point) - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, std::size_t(point));
    out += '.';
    out += digits.substr(std::size_t(point));
  }
  return out;
}

// A JSON number as read: an integer that fits 64 bits keeps its exact value,
// anything else (fraction, exponent, too many digits) is a double.
struct Number {
  enum Kind { kUnsigned, kSigned, kFloat } kind = kUnsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  std::string describe() const {
    switch (kind) {
      case kUnsigned:
        return "integer `" + std::to_string(u) + "`";
      case kSigned:
        return "integer `" + std::to_string(i) + "`";
      case kFloat:
        break;
    }
    return "floating point `" + float_text(f) + "`";
  }
};

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // --- The cursor ---

  bool at_end() const { return pos_ == text_.size(); }
  // The next byte, or -1 at the end.
  int peek() const { return at_end() ? -1 : static_cast<unsigned char>(text_[pos_]); }
  void eat() {
    if (text_[pos_] == '\n') {
      ++line_;
      line_start_ = pos_ + 1;
    }
    ++pos_;
  }
  int next() {
    const int c = peek();
    if (c >= 0) eat();
    return c;
  }
  // Skips JSON whitespace; the byte after it, or -1.
  int skip_whitespace() {
    for (;;) {
      const int c = peek();
      if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return c;
      eat();
    }
  }

  // --- Errors ---

  // At the last byte consumed.
  [[noreturn]] void fail(std::string_view what) const { raise(what, line_, pos_ - line_start_); }
  // At the byte looked at (as if consumed), or at the end.
  [[noreturn]] void fail_peek(std::string_view what) const {
    if (at_end()) fail(what);
    if (text_[pos_] == '\n') raise(what, line_ + 1, 0);
    raise(what, line_, pos_ + 1 - line_start_);
  }
  // For a problem of the object being read that is only known once its key
  // is read: reported after the whitespace that follows, and after the
  // closing brace when that is next.
  [[noreturn]] void fail_in_object(std::string_view what) {
    if (skip_whitespace() == '}') eat();
    fail(what);
  }

  // Describes the value at the cursor (consuming it when it is a scalar) and
  // fails with "invalid type". The caller has skipped whitespace and checked
  // for the end of the text.
  [[noreturn]] void invalid_type(std::string_view expected) {
    std::string found;
    switch (peek()) {
      case 'n':
        eat();
        ident("ull");
        found = "null";
        break;
      case 't':
        eat();
        ident("rue");
        found = "boolean `true`";
        break;
      case 'f':
        eat();
        ident("alse");
        found = "boolean `false`";
        break;
      case '-':
        eat();
        found = number(false).describe();
        break;
      case '"':
        eat();
        found = "string " + quoted(string_body());
        break;
      case '[':
        found = "sequence";
        break;
      case '{':
        found = "map";
        break;
      default:
        if (!is_digit(peek())) fail_peek("expected value");
        found = number(true).describe();
    }
    std::string text = "invalid type: ";
    text += found;
    text += ", expected ";
    text += expected;
    fail(text);
  }

  // --- Nesting ---

  // Before consuming an opening bracket or brace.
  void enter() {
    if (--remaining_depth_ == 0) fail_peek("recursion limit exceeded");
  }
  void leave() { ++remaining_depth_; }

  // --- Tokens ---

  // The rest of a literal whose first byte is consumed.
  void ident(std::string_view rest) {
    for (char want : rest) {
      const int c = next();
      if (c < 0) fail("EOF while parsing a value");
      if (c != static_cast<unsigned char>(want)) fail("expected ident");
    }
  }

  // A string whose opening quotation mark is consumed, escapes decoded.
  std::string string_body() {
    std::string out;
    scan_string(&out);
    return out;
  }
  void skip_string_body() { scan_string(nullptr); }

  // A number from its first digit, its minus sign already consumed when
  // `positive` is false.
  Number number(bool positive) {
    const std::size_t start = positive ? pos_ : pos_ - 1;
    const int first = next();
    if (first < 0) fail("EOF while parsing a value");
    std::uint64_t significand = 0;
    bool fits = true;      // the digits so far fit 64 bits
    bool nonzero = false;  // some digit before the exponent is not 0
    std::int64_t digits_before_point = 0;
    std::int64_t leading_fraction_zeros = 0;  // after "0.", before the first other digit
    if (first == '0') {
      if (is_digit(peek())) fail_peek("invalid number");
    } else if (is_digit(first)) {
      significand = std::uint64_t(first - '0');
      nonzero = true;
      digits_before_point = 1;
      while (is_digit(peek())) {
        const auto d = std::uint64_t(peek() - '0');
        if (fits && significand > (std::numeric_limits<std::uint64_t>::max() - d) / 10) fits = false;
        if (fits) significand = significand * 10 + d;
        ++digits_before_point;
        eat();
      }
    } else {
      fail("invalid number");
    }
    bool is_float = !fits;
    if (peek() == '.') {
      eat();
      is_float = true;
      bool any = false;
      while (is_digit(peek())) {
        if (peek() != '0') {
          nonzero = true;
        } else if (!nonzero) {
          ++leading_fraction_zeros;
        }
        any = true;
        eat();
      }
      if (!any) fail_peek(at_end() ? "EOF while parsing a value" : "invalid number");
    }
    std::int64_t exponent = 0;
    if (peek() == 'e' || peek() == 'E') {
      eat();
      is_float = true;
      bool positive_exponent = true;
      if (peek() == '+') {
        eat();
      } else if (peek() == '-') {
        eat();
        positive_exponent = false;
      }
      const int d = next();
      if (d < 0) fail("EOF while parsing a value");
      if (!is_digit(d)) fail("invalid number");
      exponent = d - '0';
      while (is_digit(peek())) {
        const int digit = peek() - '0';
        eat();
        if (exponent > (std::numeric_limits<std::int32_t>::max() - digit) / 10) {
          // An exponent beyond 32 bits: too large unless the value is zero
          // or becomes zero.
          if (nonzero && positive_exponent) fail("number out of range");
          while (is_digit(peek())) eat();
          return float_number(positive ? 0.0 : -0.0);
        }
        exponent = exponent * 10 + digit;
      }
      if (!positive_exponent) exponent = -exponent;
    }
    if (!is_float) {
      if (positive) return Number{Number::kUnsigned, significand, 0, 0};
      // "-0" is zero; -2^63 is the last negative value that fits.
      if (significand <= std::uint64_t(1) << 63) {
        return Number{Number::kSigned, 0, static_cast<std::int64_t>(0 - significand), 0};
      }
      return float_number(-static_cast<double>(significand));
    }
    double value = 0;
    const auto parsed = std::from_chars(text_.data() + start, text_.data() + pos_, value);
    if (parsed.ec == std::errc::result_out_of_range) {
      // Out of range either way: too large, or so small that it is zero. The
      // decimal exponent of the first significant digit tells which.
      const std::int64_t magnitude =
          digits_before_point > 0 ? exponent + digits_before_point - 1 : exponent - leading_fraction_zeros - 1;
      if (magnitude > 0) fail("number out of range");
      value = positive ? 0.0 : -0.0;
    } else if (parsed.ec != std::errc()) {
      fail("invalid number");  // not reached: the syntax was checked above
    }
    return float_number(value);
  }

  // A number under a key that is not read: its syntax only.
  void skip_number() {
    const int first = next();
    if (first == '0') {
      if (is_digit(peek())) fail_peek("invalid number");
    } else if (first >= '1' && first <= '9') {
      while (is_digit(peek())) eat();
    } else {
      fail("invalid number");
    }
    if (peek() == '.') {
      eat();
      bool any = false;
      while (is_digit(peek())) {
        eat();
        any = true;
      }
      if (!any) fail_peek("invalid number");
    }
    if (peek() == 'e' || peek() == 'E') {
      eat();
      if (peek() == '+' || peek() == '-') eat();
      if (!is_digit(next())) fail("invalid number");
      while (is_digit(peek())) eat();
    }
  }

  // A whole value under a key that is not read: well-formed, not kept.
  void skip_value() {
    int c = skip_whitespace();
    switch (c) {
      case -1:
        fail_peek("EOF while parsing a value");
      case 'n':
        eat();
        return ident("ull");
      case 't':
        eat();
        return ident("rue");
      case 'f':
        eat();
        return ident("alse");
      case '-':
        eat();
        return skip_number();
      case '"':
        eat();
        return skip_string_body();
      case '[':
        enter();
        eat();
        c = skip_whitespace();
        if (c < 0) fail_peek("EOF while parsing a list");
        if (c != ']') {
          for (;;) {
            skip_value();
            c = skip_whitespace();
            if (c == ']') break;
            if (c != ',') fail_peek(c < 0 ? "EOF while parsing a list" : "expected `,` or `]`");
            eat();
          }
        }
        eat();
        return leave();
      case '{':
        enter();
        eat();
        if (skip_whitespace() != '}') {
          for (;;) {
            c = skip_whitespace();
            if (c != '"') fail_peek(c < 0 ? "EOF while parsing an object" : "key must be a string");
            eat();
            skip_string_body();
            colon();
            skip_value();
            c = skip_whitespace();
            if (c == '}') break;
            if (c != ',') fail_peek(c < 0 ? "EOF while parsing an object" : "expected `,` or `}`");
            eat();
          }
        }
        eat();
        return leave();
      default:
        if (!is_digit(c)) fail_peek("expected value");
        return skip_number();
    }
  }

  // --- Structure ---

  // Before an element of an array whose opening bracket is consumed: true
  // when an element follows; false, with the closing bracket consumed, at
  // the end.
  bool next_element(bool& first) {
    int c = skip_whitespace();
    if (c == ']') {
      eat();
      return false;
    }
    if (c == ',' && !first) {
      eat();
      c = skip_whitespace();
    } else if (c < 0) {
      fail_peek("EOF while parsing a list");
    } else if (!first) {
      fail_peek("expected `,` or `]`");
    }
    first = false;
    if (c == ']') fail_peek("trailing comma");
    if (c < 0) fail_peek("EOF while parsing a value");
    return true;
  }

  // After the last element a record in array form has: the closing bracket.
  void end_array() {
    int c = skip_whitespace();
    if (c == ']') return eat();
    if (c == ',') {
      eat();
      c = skip_whitespace();
      fail_peek(c == ']' ? "trailing comma" : "trailing characters");
    }
    fail_peek(c < 0 ? "EOF while parsing a list" : "trailing characters");
  }

  // Before a key of an object whose opening brace is consumed: true with the
  // key read; false, with the closing brace consumed, at the end.
  bool next_key(bool& first, std::string& key) {
    int c = skip_whitespace();
    if (c == '}') {
      eat();
      return false;
    }
    if (c == ',' && !first) {
      eat();
      c = skip_whitespace();
    } else if (c < 0) {
      fail_peek("EOF while parsing an object");
    } else if (!first) {
      fail_peek("expected `,` or `}`");
    }
    first = false;
    if (c == '"') {
      eat();
      key = string_body();
      return true;
    }
    if (c == '}') fail_peek("trailing comma");
    if (c < 0) fail_peek("EOF while parsing a value");
    fail_peek("key must be a string");
  }

  void colon() {
    const int c = skip_whitespace();
    if (c == ':') return eat();
    fail_peek(c < 0 ? "EOF while parsing an object" : "expected `:`");
  }

  // After the value: only whitespace may follow.
  void end() {
    if (skip_whitespace() >= 0) fail_peek("trailing characters");
  }

 private:
  [[noreturn]] static void raise(std::string_view what, std::size_t line, std::size_t column) {
    std::string text(what);
    text += " at line ";
    text += std::to_string(line);
    text += " column ";
    text += std::to_string(column);
    throw ReadError{std::move(text)};
  }

  static Number float_number(double value) { return Number{Number::kFloat, 0, 0, value}; }

  // Reads a string body up to and with its closing quotation mark; decoded
  // into `out`, or only checked when `out` is null. A skipped string's \u
  // escapes need four hex digits but no surrogate pairing, since they are
  // never decoded.
  void scan_string(std::string* out) {
    bool valid_utf8 = true;
    for (;;) {
      // A run of plain bytes holds no line break (a control character).
      std::size_t run = pos_;
      while (run < text_.size()) {
        const auto c = static_cast<unsigned char>(text_[run]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++run;
      }
      const std::string_view plain = text_.substr(pos_, run - pos_);
      // Escapes are ASCII, so no UTF-8 sequence spans two runs.
      if (valid_utf8 && !text::is_utf8(plain)) valid_utf8 = false;
      if (out) out->append(plain);
      pos_ = run;
      const int c = next();
      if (c < 0) fail("EOF while parsing a string");
      if (c == '"') {
        // Checked at the end, so that a malformed escape or an unterminated
        // string further on is what gets reported.
        if (!valid_utf8) fail("invalid unicode code point");
        return;
      }
      if (c != '\\') fail("control character (\\u0000-\\u001F) found while parsing a string");
      escape(out);
    }
  }

  // After a reverse solidus.
  void escape(std::string* out) {
    const int c = next();
    char plain = 0;
    switch (c) {
      case -1:
        fail("EOF while parsing a string");
      case '"':
        plain = '"';
        break;
      case '\\':
        plain = '\\';
        break;
      case '/':
        plain = '/';
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u':
        if (out) return unicode_escape(*out);
        hex4();
        return;
      default:
        fail("invalid escape");
    }
    if (out) out->push_back(plain);
  }

  // After "\u": one code point, from a pair of escapes for one above U+FFFF.
  void unicode_escape(std::string& out) {
    const std::uint32_t lead = hex4();
    if (lead >= 0xDC00 && lead <= 0xDFFF) fail("lone leading surrogate in hex escape");
    if (lead < 0xD800 || lead > 0xDBFF) return append_utf8(out, lead);
    for (char want : {'\\', 'u'}) {
      const int c = peek();
      if (c < 0) fail("EOF while parsing a string");
      eat();
      if (c != want) fail("unexpected end of hex escape");
    }
    const std::uint32_t trail = hex4();
    if (trail < 0xDC00 || trail > 0xDFFF) fail("lone leading surrogate in hex escape");
    append_utf8(out, 0x10000 + ((lead - 0xD800) << 10) + (trail - 0xDC00));
  }

  std::uint32_t hex4() {
    if (text_.size() - pos_ < 4) {
      while (!at_end()) eat();
      fail("EOF while parsing a string");
    }
    std::uint32_t value = 0;
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
      const int d = hex_value(next());
      ok = ok && d >= 0;
      value = value * 16 + std::uint32_t(d < 0 ? 0 : d);
    }
    if (!ok) fail("invalid escape");
    return value;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t line_ = 1;
  std::size_t line_start_ = 0;  // offset of the current line's first byte
  int remaining_depth_ = kMaxDepth;
};

// --- Typed decoding ---
//
// Driven by the records' descriptions in protocol.hpp: a described member is
// a key, required unless it is a std::optional; its type picks the decoding.

// A key that may be missing or null although its member is not a
// std::optional: it then reads as the member's empty value.
template <auto Member>
inline constexpr bool kEmptyWhenAbsent = false;
template <>
inline constexpr bool kEmptyWhenAbsent<&DocumentStatePayload::views> = true;

template <typename T>
T read_value(Reader& r);

// The start of a value: whitespace skipped, the end of the text refused.
int value_start(Reader& r) {
  const int c = r.skip_whitespace();
  if (c < 0) r.fail_peek("EOF while parsing a value");
  return c;
}

std::string read_string(Reader& r) {
  if (value_start(r) != '"') r.invalid_type("a string");
  r.eat();
  return r.string_body();
}

bool read_bool(Reader& r) {
  switch (value_start(r)) {
    case 't':
      r.eat();
      r.ident("rue");
      return true;
    case 'f':
      r.eat();
      r.ident("alse");
      return false;
    default:
      r.invalid_type("a boolean");
  }
}

template <typename Int>
Int read_integer(Reader& r, std::string_view name) {
  const int c = value_start(r);
  Number n;
  if (c == '-') {
    r.eat();
    n = r.number(false);
  } else if (is_digit(c)) {
    n = r.number(true);
  } else {
    r.invalid_type(name);
  }
  if (n.kind == Number::kUnsigned && std::in_range<Int>(n.u)) return static_cast<Int>(n.u);
  if (n.kind == Number::kSigned && std::in_range<Int>(n.i)) return static_cast<Int>(n.i);
  std::string text = n.kind == Number::kFloat ? "invalid type: " : "invalid value: ";
  text += n.describe();
  text += ", expected ";
  text += name;
  r.fail(text);
}

// Enumeration values are strings spelled exactly as described. Compared as
// whole strings: a decoded value may hold U+0000, and "Failed\u0000" is not
// "Failed" (boost::describe::enum_from_string compares C strings).
template <typename E>
E read_enum(Reader& r) {
  using Values = boost::describe::describe_enumerators<E>;
  if (value_start(r) != '"') r.invalid_type("enum " + addin_messages::type_name<E>());
  r.eat();
  const std::string s = r.string_body();
  std::optional<E> found;
  boost::mp11::mp_for_each<Values>([&](auto d) {
    if (!found && s == std::string_view(d.name)) found = d.value;
  });
  if (found) return *found;
  std::string text = "unknown variant `" + s + "`, expected one of ";
  bool first = true;
  boost::mp11::mp_for_each<Values>([&](auto d) {
    if (!first) text += ", ";
    first = false;
    text += '`';
    text += d.name;
    text += '`';
  });
  r.fail(text);
}

template <typename T>
std::vector<T> read_vector(Reader& r) {
  if (value_start(r) != '[') r.invalid_type("a sequence");
  r.enter();
  r.eat();
  std::vector<T> out;
  bool first = true;
  while (r.next_element(first)) out.push_back(read_value<T>(r));
  r.leave();
  return out;
}

// The value of one described member, from its key's value.
template <typename D, typename T>
void read_member(Reader& r, T& out) {
  using M = std::remove_cvref_t<decltype(out.*D::pointer)>;
  if constexpr (kEmptyWhenAbsent<D::pointer>) {
    out.*D::pointer = read_value<std::optional<M>>(r).value_or(M{});
  } else {
    out.*D::pointer = read_value<M>(r);
  }
}

// Per record, from its description: the keys in order, and which must be given.
template <typename T>
struct Keys {
  using Members = addin_messages::Members<T>;
  static constexpr std::size_t count = boost::mp11::mp_size<Members>::value;
  static_assert(count > 0);

  static constexpr auto names = [] {
    std::array<std::string_view, count> out{};
    std::size_t i = 0;
    boost::mp11::mp_for_each<Members>([&](auto d) { out[i++] = d.name; });
    return out;
  }();

  static constexpr auto required = [] {
    std::array<bool, count> out{};
    std::size_t i = 0;
    boost::mp11::mp_for_each<Members>([&](auto d) {
      using D = decltype(d);
      using M = std::remove_cvref_t<decltype(std::declval<T&>().*D::pointer)>;
      out[i++] = !addin_messages::IsOptional<M>::value && !kEmptyWhenAbsent<D::pointer>;
    });
    return out;
  }();
};

// A record: an object with its keys in any order, or an array of its field
// values in the described order.
template <typename T>
T read_record(Reader& r) {
  using K = Keys<T>;
  constexpr std::size_t kCount = K::count;
  T out{};
  const int c = value_start(r);
  if (c == '{') {
    r.enter();
    r.eat();
    std::array<bool, kCount> seen{};
    bool first = true;
    std::string key;
    while (r.next_key(first, key)) {
      std::size_t i = 0;
      while (i < kCount && K::names[i] != key) ++i;
      if (i == kCount) {
        r.colon();
        r.skip_value();
        continue;
      }
      if (seen[i]) r.fail_in_object("duplicate field `" + key + "`");
      seen[i] = true;
      r.colon();
      boost::mp11::mp_with_index<kCount>(
          i, [&](auto index) { read_member<boost::mp11::mp_at_c<typename K::Members, index>>(r, out); });
    }
    for (std::size_t i = 0; i < kCount; ++i) {
      if (!seen[i] && K::required[i]) r.fail("missing field `" + std::string(K::names[i]) + "`");
    }
    r.leave();
  } else if (c == '[') {
    r.enter();
    r.eat();
    bool first = true;
    std::size_t i = 0;
    boost::mp11::mp_for_each<typename K::Members>([&](auto d) {
      if (!r.next_element(first)) {
        r.fail("invalid length " + std::to_string(i) + ", expected struct " + addin_messages::type_name<T>() +
               " with " + std::to_string(kCount) + (kCount == 1 ? " element" : " elements"));
      }
      read_member<decltype(d)>(r, out);
      ++i;
    });
    r.end_array();
    r.leave();
  } else {
    r.invalid_type("struct " + addin_messages::type_name<T>());
  }
  return out;
}

template <typename T>
T read_value(Reader& r) {
  if constexpr (std::is_same_v<T, std::string>) {
    return read_string(r);
  } else if constexpr (std::is_same_v<T, bool>) {
    return read_bool(r);
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return read_integer<std::uint32_t>(r, "u32");
  } else if constexpr (std::is_same_v<T, std::int64_t>) {
    return read_integer<std::int64_t>(r, "i64");
  } else if constexpr (std::is_enum_v<T>) {
    return read_enum<T>(r);
  } else if constexpr (addin_messages::IsOptional<T>::value) {
    if (r.skip_whitespace() == 'n') {
      r.eat();
      r.ident("ull");
      return std::nullopt;
    }
    return read_value<typename T::value_type>(r);
  } else if constexpr (addin_messages::IsVector<T>::value) {
    return read_vector<typename T::value_type>(r);
  } else {
    return read_record<T>(r);
  }
}

// One complete text holding one record and nothing after it but whitespace.
template <typename T>
Result<T> read_text(std::string_view text) {
  try {
    Reader r(text);
    T value = read_record<T>(r);
    r.end();
    return value;
  } catch (ReadError& e) {
    return err(std::move(e.text));
  }
}

}  // namespace

Result<WebSocketResponse> read_websocket_response(std::string_view text) { return read_text<WebSocketResponse>(text); }
Result<CommandProgressPayload> read_command_progress(std::string_view text) {
  return read_text<CommandProgressPayload>(text);
}
Result<DocumentStatePayload> read_document_state(std::string_view text) {
  return read_text<DocumentStatePayload>(text);
}
Result<ExportProjectPayload> read_export_project(std::string_view text) {
  return read_text<ExportProjectPayload>(text);
}
Result<RfaParsePayload> read_rfa_parse(std::string_view text) { return read_text<RfaParsePayload>(text); }

}  // namespace vd::revit
