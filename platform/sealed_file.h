// A file of fixed bytes that nobody can change, which lives as long as the
// object: a record handed to code that reads it by path.
#pragma once

#include <string>
#include <string_view>

namespace namelor {

class SealedFile {
 public:
  SealedFile() = default;
  ~SealedFile();
  SealedFile(const SealedFile&) = delete;
  SealedFile& operator=(const SealedFile&) = delete;

  // Makes the file; 0, or the errno of the failure. Linux: a sealed memory
  // file named `name`, reached through /proc/self/fd. Windows: a read-only
  // temporary file, removed again by the destructor.
  int Create(const std::string& name, std::string_view bytes);
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace namelor
