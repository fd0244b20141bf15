// Shared pieces of the fuzz targets: a reader over the fuzzer's input, a
// scratch folder for the files the loaders read, and the record of broken
// invariants. The targets are header-only so that the regression tests can
// replay an input through exactly the code the fuzzer ran.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace namelor::fuzz {

// Broken invariants of one run, in the order they were seen.
struct Report {
  std::vector<std::string> failures;
  bool Ok() const { return failures.empty(); }
  void Check(bool condition, std::string what) {
    if (!condition) failures.push_back(std::move(what));
  }
  std::string Text() const {
    std::string all;
    for (const auto& f : failures) all += f + "\n";
    return all;
  }
};

// Takes bytes from the front of the input; past its end every byte is 0.
class InputReader {
 public:
  InputReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint16_t Word() {
    const std::uint16_t lo = Byte();
    return static_cast<std::uint16_t>(lo | (Byte() << 8));
  }
  // Up to n bytes (fewer at the end of the input).
  std::span<const std::uint8_t> Take(std::size_t n) {
    n = std::min(n, size_ - pos_);
    std::span<const std::uint8_t> out(data_ + pos_, n);
    pos_ += n;
    return out;
  }
  std::span<const std::uint8_t> Rest() { return Take(size_ - pos_); }
  bool AtEnd() const { return pos_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// One scratch folder per process, in memory where /dev/shm is writable.
class ScratchDir {
 public:
  static ScratchDir& Get() {
    static ScratchDir dir;
    return dir;
  }
  const std::string& Path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }

 private:
  ScratchDir() {
    for (const char* base : {"/dev/shm", "/tmp"}) {
      std::string tmpl = std::string(base) + "/namelor-fuzz-XXXXXX";
      if (::mkdtemp(tmpl.data())) {
        path_ = tmpl;
        return;
      }
    }
    std::perror("namelor fuzz: no scratch folder");
    std::abort();
  }
  std::string path_;
};

// Replaces the file with exactly these bytes; false when it could not.
inline bool WriteFileBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  ::close(fd);
  return done == bytes.size();
}

inline std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::vector<std::uint8_t> out;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  std::uint8_t buf[4096];
  for (;;) {
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    out.insert(out.end(), buf, buf + r);
  }
  ::close(fd);
  return out;
}

inline std::string HexOf(std::span<const std::uint8_t> bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string s;
  for (auto b : bytes) {
    s.push_back(digits[b >> 4]);
    s.push_back(digits[b & 15]);
  }
  return s;
}

}  // namespace namelor::fuzz

// The entry point of a fuzz target over a Run(data, size, report) function:
// a broken invariant is printed and aborts, so that libFuzzer keeps the input.
#define NAMELOR_FUZZ_ENTRY(RunFunction)                                           \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
    namelor::fuzz::Report report;                                                 \
    RunFunction(data, size, report);                                              \
    if (!report.Ok()) {                                                           \
      std::fprintf(stderr, "broken invariant:\n%s", report.Text().c_str());       \
      std::abort();                                                               \
    }                                                                             \
    return 0;                                                                     \
  }
