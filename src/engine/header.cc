/*
 * Reads the fixed 100-byte header of a SQLite database file by mapping it read-only. It decodes
 * the page size and page count, checks the format string, and records the file size and how long
 * the read took. Mapping and FileDescriptor release the range and the descriptor on every return
 * path.
 */
#include "engine/header.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/connection.h"
#include "engine/file_descriptor.h"

namespace halvern::engine {
namespace {

constexpr std::size_t kHeaderSize = 100;

class Mapping {
 public:
  Mapping(void* addr, std::size_t len) : addr_(addr), len_(len) {}
  Mapping(const Mapping&) = delete;
  Mapping& operator=(const Mapping&) = delete;
  ~Mapping() { ::munmap(addr_, len_); }
  const unsigned char* bytes() const { return static_cast<const unsigned char*>(addr_); }

 private:
  void* addr_;
  std::size_t len_;
};

// Reads n bytes (at most 4) as a big-endian number; bytes 0x10 0x00 give 4096.
std::uint32_t big_endian(const unsigned char* p, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

Result<HeaderInfo> inspect_header(const std::string& path) {
  const std::int64_t start_us = monotonic_us();
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return fail("Cannot open file: " + os_error_text(errno));
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return fail("Cannot read metadata: " + os_error_text(errno));
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // Checked before mapping, so any file that gets past this point has all 100 header bytes.
  if (size < kHeaderSize) return fail("File is too small to be a valid SQLite database");
  void* addr = ::mmap(nullptr, kHeaderSize, PROT_READ, MAP_PRIVATE, fd.get(), 0);
  if (addr == MAP_FAILED) return fail("mmap failed: " + os_error_text(errno));
  // Built only after the MAP_FAILED check, so munmap never receives a failed address.
  Mapping map(addr, kHeaderSize);

  const unsigned char* h = map.bytes();
  // The fields below are decoded even when this check fails, so a foreign file reports whatever
  // its bytes hold.
  const bool valid = std::memcmp(h, "SQLite format 3\0", 16) == 0;
  std::uint32_t page_size = big_endian(h + 16, 2);
  // The two-byte field cannot hold 65536, so the format stores 1 for that size.
  if (page_size == 1) page_size = 65536;
  const std::uint32_t page_count = big_endian(h + 28, 4);
  const std::int64_t elapsed = monotonic_us() - start_us;

  HeaderInfo info;
  info.path = path;
  info.file_size = size;
  info.page_size = page_size;
  info.page_count = page_count;
  info.is_valid = valid;
  info.sqlite_version = kSqliteVersionLabel;
  // Clamped so that a negative difference cannot wrap around when cast to unsigned.
  info.scan_time_us = elapsed < 0 ? 0 : static_cast<std::uint64_t>(elapsed);
  return info;
}

}  // namespace halvern::engine
