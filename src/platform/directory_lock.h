// One run at a time in a working directory: an advisory lock (flock) on
// ".korvale.lock" in it, held while a run writes its scratch list and its
// files. The kernel releases it when the process ends, however it ends, so
// a crashed run never leaves the directory locked.
#pragma once

#include <filesystem>
#include <string>

namespace korvale {

class DirectoryLock {
 public:
  enum class State {
    held,         // this process holds the lock
    busy,         // another process holds it
    unsupported,  // no lock can be taken here (see problem())
  };
  static constexpr const char* kFileName = ".korvale.lock";

  // Tries once, without waiting.
  static DirectoryLock tryLock(const std::filesystem::path& directory);

  DirectoryLock(DirectoryLock&& other) noexcept;
  DirectoryLock& operator=(DirectoryLock&& other) noexcept;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();

  State state() const { return state_; }
  // busy: the process that holds the lock, as it wrote itself in the file
  // (0 when it could not be read).
  long holder() const { return holder_; }
  // unsupported: why no lock could be taken.
  const std::string& problem() const { return problem_; }

 private:
  DirectoryLock() = default;
  int fd_ = -1;
  State state_ = State::unsupported;
  long holder_ = 0;
  std::string problem_;
};

}  // namespace korvale
