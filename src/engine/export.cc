#include "engine/export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "common/text.h"
#include "engine/column_reader.h"
#include "engine/connection.h"
#include "engine/file_descriptor.h"
#include "engine/json_writer.h"
#include "engine/query.h"

namespace halvern::engine {
namespace {

constexpr std::size_t kBufferSize = 8192;

// An output file written through a fixed 8 KiB buffer. Whatever is buffered is written out when
// the sink goes away, so a failed export keeps the records written so far.
class FileSink {
 public:
  explicit FileSink(int fd) : fd_(fd) {}
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;
  ~FileSink() { (void)flush(); }

  // Appends bytes; fails with the system's description when a write of the buffer fails.
  Result<void> write(std::string_view data) {
    while (!data.empty()) {
      const std::size_t n = std::min(data.size(), kBufferSize - used_);
      std::memcpy(buffer_.data() + used_, data.data(), n);
      used_ += n;
      data.remove_prefix(n);
      if (used_ == kBufferSize) {
        if (auto ok = flush(); !ok) return ok;
      }
    }
    return {};
  }

  Result<void> flush() {
    std::size_t done = 0;
    while (done < used_) {
      const ssize_t n = ::write(fd_.get(), buffer_.data() + done, used_ - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        used_ = 0;  // a failed buffer is dropped, not retried at close
        return fail(os_error_text(err));
      }
      done += static_cast<std::size_t>(n);
    }
    used_ = 0;
    return {};
  }

  Result<std::uint64_t> size() const {
    struct stat st;
    if (::fstat(fd_.get(), &st) != 0) return fail(os_error_text(errno));
    return static_cast<std::uint64_t>(st.st_size);
  }

 private:
  FileDescriptor fd_;
  std::size_t used_ = 0;
  std::array<char, kBufferSize> buffer_;
};

// Byte classes for CSV fields: 0 plain ASCII, 1 forces quoting, 2 starts a non-ASCII sequence.
constexpr std::array<unsigned char, 256> kCsvClass = [] {
  std::array<unsigned char, 256> t{};
  t[','] = t['"'] = t['\r'] = t['\n'] = 1;
  for (int b = 0x80; b < 0x100; ++b) t[b] = 2;
  return t;
}();

// Appends one CSV field with minimal quoting; text is repaired to valid UTF-8 first.
void append_csv_field(std::string& out, std::string_view field, std::string& scratch) {
  bool quote = false, non_ascii = false;
  for (unsigned char b : field) {
    const unsigned char c = kCsvClass[b];
    quote |= c == 1;
    non_ascii |= c == 2;
  }
  if (non_ascii && !text::is_valid_utf8(field)) {
    scratch.clear();
    text::append_repaired_utf8(scratch, field);
    field = scratch;
  }
  if (!quote) {
    out += field;
    return;
  }
  out += '"';
  for (std::size_t pos = 0;;) {
    const std::size_t q = field.find('"', pos);
    if (q == std::string_view::npos) {
      out.append(field.substr(pos));
      break;
    }
    out.append(field.substr(pos, q + 1 - pos));
    out += '"';
    pos = q + 1;
  }
  out += '"';
}

// The CSV text of column `i` of the current row.
void append_csv_cell(std::string& out, sqlite3_stmt* st, int i, std::string& scratch) {
  char buf[24];
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER: {
      const auto r = std::to_chars(buf, buf + sizeof buf, sqlite3_column_int64(st, i));
      out.append(buf, r.ptr);
      break;
    }
    case SQLITE_FLOAT: append_positional_double(out, sqlite3_column_double(st, i)); break;
    case SQLITE_TEXT: {
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      const auto n = static_cast<std::size_t>(sqlite3_column_bytes(st, i));
      append_csv_field(out, std::string_view(p ? p : "", n), scratch);
      break;
    }
    case SQLITE_BLOB: {
      out += "<BLOB ";
      const auto r = std::to_chars(buf, buf + sizeof buf, sqlite3_column_bytes(st, i));
      out.append(buf, r.ptr);
      out += "B>";
      break;
    }
    default: break;  // NULL is the empty field
  }
}

// A record of one field that is empty would be an empty line; it is written as "" instead.
void finish_csv_record(std::string& record, int ncols) {
  if (ncols == 1 && record.empty()) record = "\"\"";
  record += '\n';
}

bool same_file(const struct stat& a, const std::string& path) {
  struct stat b;
  return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens the output for writing and only then truncates it, after making sure it is neither the
// database being read nor one of its journal files: a slip such as `-o my.db` must never
// destroy data. Comparing the opened file leaves no window between the check and the truncation.
Result<int> open_output(const std::string& output, const char* db_file) {
  FileDescriptor fd(::open(output.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (fd.get() < 0) return fail(os_error_text(errno));
  struct stat out;
  if (::fstat(fd.get(), &out) != 0) return fail(os_error_text(errno));
  if (db_file != nullptr && *db_file != '\0') {
    const std::string db(db_file);
    for (const char* suffix : {"", "-wal", "-journal", "-shm"}) {
      if (same_file(out, db + suffix)) {
        return fail("the output path names the database file or one of its journal files");
      }
    }
  }
  if (::ftruncate(fd.get(), 0) != 0) return fail(os_error_text(errno));
  return fd.release();
}

std::string_view format_label(ExportFormat format) {
  switch (format) {
    case ExportFormat::kJson: return "JSON";
    case ExportFormat::kNdjson: return "NDJSON";
    default: return "CSV";
  }
}

}  // namespace

Result<ExportFormat> parse_export_format(std::string_view name) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lower == "csv") return ExportFormat::kCsv;
  if (lower == "json") return ExportFormat::kJson;
  if (lower == "ndjson") return ExportFormat::kNdjson;
  return fail("Unsupported export format '" + text::repair_utf8(name) +
              "' (accepted formats: csv, json, ndjson)");
}

std::string_view export_extension(ExportFormat format) {
  switch (format) {
    case ExportFormat::kJson: return ".json";
    case ExportFormat::kNdjson: return ".ndjson";
    default: return ".csv";
  }
}

Result<ExportSummary> export_table(const std::string& path, const std::string& table,
                                   const std::string& output, ExportFormat format) {
  const std::int64_t start_us = monotonic_us();
  auto db = open_read_only(path);
  if (!db) return fail(db.error());
  auto stmt = db->prepare("SELECT * FROM " + quote_identifier(table));
  if (!stmt) return fail("Prepare error: " + stmt.error());
  sqlite3_stmt* st = stmt->get();
  const int ncols = st ? sqlite3_column_count(st) : 0;
  std::vector<std::string> names;
  for (int i = 0; i < ncols; ++i) names.push_back(column_name(st, i));

  auto fd = open_output(output, sqlite3_db_filename(db->get(), "main"));
  if (!fd) return fail("Cannot create output file: " + fd.error());
  FileSink sink(*fd);
  const std::string label(format_label(format));

  // JSON object keys are rendered once; every row reuses them.
  std::vector<std::string> keys;
  std::string record, scratch;
  if (format == ExportFormat::kCsv) {
    for (int i = 0; i < ncols; ++i) {
      if (i) record += ',';
      append_csv_field(record, names[static_cast<std::size_t>(i)], scratch);
    }
    finish_csv_record(record, ncols);
  } else {
    for (const auto& name : names) {
      std::string key;
      append_json_string(key, name);
      key += ':';
      keys.push_back(std::move(key));
    }
    if (format == ExportFormat::kJson) record = "[";
  }
  if (auto ok = sink.write(record); !ok) return fail(label + " write header error: " + ok.error());

  if (st) {
    if (const int n = sqlite3_bind_parameter_count(st); n != 0) {
      return fail("Query error: " + parameter_count_detail(n));
    }
  }
  std::uint64_t rows = 0;
  while (st) {
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) return fail("Fetch error: " + db->error_message());
    record.clear();
    if (format == ExportFormat::kCsv) {
      for (int i = 0; i < ncols; ++i) {
        if (i) record += ',';
        append_csv_cell(record, st, i, scratch);
      }
      finish_csv_record(record, ncols);
    } else {
      if (format == ExportFormat::kJson) record += rows == 0 ? "\n" : ",\n";
      record += '{';
      for (int i = 0; i < ncols; ++i) {
        if (i) record += ',';
        record += keys[static_cast<std::size_t>(i)];
        append_json_cell(record, read_cell(st, i));
      }
      record += '}';
      if (format == ExportFormat::kNdjson) record += '\n';
    }
    if (auto ok = sink.write(record); !ok) return fail(label + " write row error: " + ok.error());
    ++rows;
  }
  if (format == ExportFormat::kJson) {
    if (auto ok = sink.write(rows == 0 ? "]\n" : "\n]\n"); !ok) {
      return fail(label + " write row error: " + ok.error());
    }
  }
  if (auto ok = sink.flush(); !ok) return fail(label + " flush error: " + ok.error());
  auto size = sink.size();
  if (!size) return fail("Cannot read meta: " + size.error());
  return ExportSummary{table, output, rows, *size, elapsed_ms_since(start_us)};
}

}  // namespace halvern::engine
