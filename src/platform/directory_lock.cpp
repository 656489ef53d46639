#include "platform/directory_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

namespace korvale {

namespace {

long readHolder(int fd) {
  char text[32] = {};
  const ssize_t n = pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  long pid = 0;
  for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i) pid = pid * 10 + (text[i] - '0');
  return pid;
}

}  // namespace

DirectoryLock DirectoryLock::tryLock(const std::filesystem::path& directory) {
  DirectoryLock lock;
  const std::string path = (directory / kFileName).string();
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) {
    lock.problem_ = path + ": " + std::strerror(errno);
    return lock;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) {
      lock.state_ = State::busy;
      lock.holder_ = readHolder(fd);
    } else {
      lock.problem_ = path + ": " + std::strerror(error);
    }
    ::close(fd);
    return lock;
  }
  // Who holds it, for the message of a run that finds it taken.
  const std::string pid = std::to_string(static_cast<long>(::getpid())) + "\n";
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
  }
  lock.fd_ = fd;
  lock.state_ = State::held;
  return lock;
}

DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      state_(other.state_),
      holder_(other.holder_),
      problem_(std::move(other.problem_)) {}

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    state_ = other.state_;
    holder_ = other.holder_;
    problem_ = std::move(other.problem_);
  }
  return *this;
}

DirectoryLock::~DirectoryLock() {
  // The file stays: removing it would let a third run lock a new file while
  // a second one waits on the old.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace korvale
