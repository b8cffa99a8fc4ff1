/*
 * Turns the engine records into compact or indented JSON and provides the string, number and cell
 * encoders they use. A Writer appends tokens to one string and keeps a stack of open containers,
 * so callers only give keys and values in order; the Writer adds the commas, line breaks and
 * indentation. The write overloads fix each record's key order, and render and render_list wrap
 * them for one record or a list. Doubles get their shortest round-trip digits from
 * shortest_decimal and are then laid out positionally or in exponent form.
 */
#include "engine/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "common/text.h"

namespace halvern::engine {
namespace {

// Streams JSON tokens into a string, inserting separators, line breaks and indentation.
class Writer {
 public:
  Writer(std::string& out, JsonLayout layout)
      : out_(out), indented_(layout == JsonLayout::kIndented) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  // Sets after_key_ so the value that follows stays on the same line, with no separator.
  void key(std::string_view name) {
    separate();
    append_json_string(out_, name);
    out_ += indented_ ? ": " : ":";
    after_key_ = true;
  }

  void string(std::string_view s) {
    before_value();
    append_json_string(out_, s);
  }
  void integer(std::int64_t v) {
    before_value();
    append_int(v);
  }
  void unsigned_integer(std::uint64_t v) {
    before_value();
    append_int(v);
  }
  void boolean(bool v) {
    before_value();
    out_ += v ? "true" : "false";
  }
  void null() {
    before_value();
    out_ += "null";
  }
  void real(double v) {
    before_value();
    append_json_double(out_, v);
  }
  void cell(const CellValue& c) {
    before_value();
    append_json_cell(out_, c);
  }

 private:
  template <class Int>
  void append_int(Int v) {
    // 24 bytes hold any 64-bit integer: at most 20 digits plus a minus sign.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out_.append(buf, r.ptr);
  }

  void newline_indent(std::size_t depth) {
    if (!indented_) return;
    out_ += '\n';
    out_.append(2 * depth, ' ');
  }

  // Comma and line break before the next member or element of the innermost container.
  void separate() {
    if (stack_.empty()) return;
    if (!stack_.back()) out_ += ',';
    stack_.back() = false;
    // Indents to the number of open containers; for example, an object inside the outer array of
    // an indented list starts on a new line two spaces in.
    newline_indent(stack_.size());
  }

  void before_value() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    separate();
  }

  void open(char c) {
    // A container is itself a value, so it takes its parent's separator before its bracket.
    before_value();
    out_ += c;
    stack_.push_back(true);
  }

  void close(char c) {
    const bool empty = stack_.back();
    stack_.pop_back();
    // An empty container closes right after its opening bracket, giving [] in both layouts.
    // Otherwise the closing bracket goes on a new line at the parent's depth.
    if (!empty) newline_indent(stack_.size());
    out_ += c;
  }

  std::string& out_;
  bool indented_;
  bool after_key_ = false;
  std::vector<bool> stack_;  // per open container: no member written yet
};

void write(Writer& w, const TableInfo& t) {
  w.begin_object();
  // The comma operator runs key before string, so each pair stays in order; keys appear in the
  // order written here.
  w.key("name"), w.string(t.name);
  w.key("kind"), w.string(t.kind);
  w.key("row_count"), w.integer(t.row_count);
  w.key("column_count"), w.unsigned_integer(t.column_count);
  w.key("sql"), w.string(t.sql);
  w.end_object();
}

void write(Writer& w, const ColumnInfo& c) {
  w.begin_object();
  w.key("cid"), w.integer(c.cid);
  w.key("name"), w.string(c.name);
  w.key("data_type"), w.string(c.data_type);
  w.key("not_null"), w.boolean(c.not_null);
  w.key("default_value");
  if (c.default_value) {
    w.string(*c.default_value);
  } else {
    w.null();
  }
  w.key("is_primary_key"), w.boolean(c.is_primary_key);
  w.end_object();
}

void write(Writer& w, const QueryResult& r) {
  w.begin_object();
  w.key("columns");
  w.begin_array();
  for (const auto& c : r.columns) w.string(c);
  w.end_array();
  w.key("rows");
  w.begin_array();
  for (const auto& row : r.rows) {
    w.begin_array();
    for (const auto& cell : row) w.cell(cell);
    w.end_array();
  }
  w.end_array();
  w.key("total_rows"), w.unsigned_integer(r.total_rows);
  w.key("rows_affected"), w.unsigned_integer(r.rows_affected);
  w.key("is_select"), w.boolean(r.is_select);
  w.key("elapsed_ms"), w.real(r.elapsed_ms);
  w.end_object();
}

template <class Record>
std::string render(const Record& record, JsonLayout layout) {
  std::string out;
  Writer w(out, layout);
  write(w, record);
  return out;
}

template <class Record>
std::string render_list(const std::vector<Record>& records, JsonLayout layout) {
  std::string out;
  Writer w(out, layout);
  w.begin_array();
  for (const auto& r : records) write(w, r);
  w.end_array();
  return out;
}

constexpr char kHex[] = "0123456789abcdef";

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  std::size_t run = 0;  // start of the bytes not yet copied
  // Bytes that need no change are not copied one by one. run marks where the pending stretch
  // begins, and flush copies that stretch when an escape or a replacement interrupts it.
  auto flush = [&](std::size_t i) { out.append(s.data() + run, i - run); };
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b >= 0x20 && b != '"' && b != '\\' && b < 0x80) continue;
    if (b >= 0x80) {
      // Copy well-formed sequences as they are; replace ill-formed ones.
      std::size_t next = i;
      const std::size_t start = i;
      bool ok;
      text::decode_utf8(s, next, &ok);
      // For an ill-formed sequence, the pending text is copied up to it, U+FFFD takes its place,
      // and the next stretch starts at next.
      if (!ok) {
        flush(start);
        out += "\xEF\xBF\xBD";
        run = next;
      }
      // The loop's ++i then lands on next, where handling of this sequence stopped.
      i = next - 1;
      continue;
    }
    flush(i);
    run = i + 1;
    switch (b) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out += kHex[b >> 4];
        out += kHex[b & 0xF];
    }
  }
  flush(s.size());
  out += '"';
}

namespace {

// The shortest digits that read back as `v` (finite, non-zero): value = 0.DIGITS x 10^(point).
struct ShortestDecimal {
  bool negative = false;
  char digits[24];
  std::size_t count = 0;
  int point = 0;  // position of the decimal point relative to the first digit
};

ShortestDecimal shortest_decimal(double v) {
  char buf[40];
  // With no precision given, scientific to_chars writes the shortest digits that round-trip, e.g.
  // 1.225e+01 for 12.25.
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  ShortestDecimal d;
  const char* p = buf;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.count++] = *p;
  }
  ++p;  // 'e'
  const bool negative_exponent = *p == '-';
  // This format always gives the exponent a sign, so the sign byte is skipped unconditionally.
  ++p;  // sign
  int exponent = 0;
  for (; p < r.ptr; ++p) exponent = exponent * 10 + (*p - '0');
  // 12.25 gives digits 1225, exponent 1, point 2; 1e-7 gives digits 1, exponent -7, point -6,
  // which is written as 0. plus six zeros and then 1.
  d.point = (negative_exponent ? -exponent : exponent) + 1;
  return d;
}

// Writes the digits in positional notation; an integral value gets ".0" when `keep_fraction`.
void append_positional(std::string& out, const ShortestDecimal& d, bool keep_fraction) {
  if (d.negative) out += '-';
  const std::string_view digits(d.digits, d.count);
  if (d.point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-d.point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(d.point) >= d.count) {
    out += digits;
    // 1e21 has one digit and point 22, so 21 zeros follow it; places past the shortest digits are
    // zeros, not the exact binary value.
    out.append(static_cast<std::size_t>(d.point) - d.count, '0');
    if (keep_fraction) out += ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(d.point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(d.point));
  }
}

}  // namespace

void append_positional_double(std::string& out, double v) {
  if (std::isinf(v)) {
    out += v < 0 ? "-inf" : "inf";
  } else if (std::isnan(v)) {
    out += "NaN";
  } else if (v == 0.0) {
    out += std::signbit(v) ? "-0" : "0";
  } else {
    append_positional(out, shortest_decimal(v), false);
  }
}

void append_json_double(std::string& out, double v) {
  // JSON has no infinity or NaN, so both become null.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (v == 0.0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  const ShortestDecimal d = shortest_decimal(v);
  const double mag = std::fabs(v);
  // Inside this range the positional form keeps a fraction, so 3.0 stays 3.0.
  if (mag >= 1e-5 && mag < 1e16) {
    append_positional(out, d, true);
    return;
  }
  if (d.negative) out += '-';
  out += d.digits[0];
  if (d.count > 1) {
    out += '.';
    out.append(d.digits + 1, d.count - 1);
  }
  out += 'e';
  char ebuf[8];
  // The exponent is point minus one: 1.5e-7 has digits 15 and point -6, giving 1.5e-7.
  const auto er = std::to_chars(ebuf, ebuf + sizeof ebuf, d.point - 1);
  out.append(ebuf, er.ptr);
}

void append_json_cell(std::string& out, const CellValue& cell) {
  // Alternatives are picked by position: 0 is null, 1 an integer written by to_chars, 2 a double,
  // and 3 text written as a JSON string.
  switch (cell.index()) {
    case 0: out += "null"; break;
    case 1: {
      char buf[24];
      const auto r = std::to_chars(buf, buf + sizeof buf, std::get<1>(cell));
      out.append(buf, r.ptr);
      break;
    }
    case 2: append_json_double(out, std::get<2>(cell)); break;
    default: append_json_string(out, std::get<3>(cell));
  }
}

std::string to_json(const TableInfo& table, JsonLayout layout) { return render(table, layout); }
std::string to_json(const std::vector<TableInfo>& tables, JsonLayout layout) {
  return render_list(tables, layout);
}
std::string to_json(const ColumnInfo& column, JsonLayout layout) { return render(column, layout); }
std::string to_json(const std::vector<ColumnInfo>& columns, JsonLayout layout) {
  return render_list(columns, layout);
}
std::string to_json(const QueryResult& result, JsonLayout layout) { return render(result, layout); }

}  // namespace halvern::engine
