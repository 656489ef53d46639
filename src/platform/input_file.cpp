/*
 * Reads one named path whole into memory, or says why it cannot, with a code that serves as an
 * exit status. The path is examined with stat before it is opened, and then one loop reads regular
 * files and pipes alike in chunks until read returns 0. A stop request is looked at only where the
 * loop would otherwise wait or retry.
 */
#include "platform/input_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvale {

namespace {

// Closes the descriptor on each of the many returns below; a failed open leaves fd negative and
// nothing to close.
struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

std::string megabytes(std::size_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

}  // namespace

std::optional<InputProblem> readInputFile(const std::string& path, std::size_t maxBytes, std::string& text,
                                          const StopToken& stop) {
  text.clear();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return InputProblem{66, path + ": no such file"};
    return InputProblem{66, path + ": cannot be read (" + std::strerror(errno) + ")"};
  }
  if (S_ISDIR(st.st_mode)) return InputProblem{66, path + ": is a directory"};
  const bool pipe = S_ISFIFO(st.st_mode);
  if (!S_ISREG(st.st_mode) && !pipe) return InputProblem{66, path + ": is a device, not a file"};
  const std::string tooLarge = path + ": larger than " + megabytes(maxBytes) + ", more than any file of its kind";
  // A pipe has no meaningful size in advance, so its bound rests on the check inside the loop,
  // which also covers a file that grows meanwhile.
  if (!pipe && static_cast<unsigned long long>(st.st_size) > maxBytes) return InputProblem{65, tooLarge};
  // Not blocking: opening a pipe nobody writes to yet would wait beyond the
  // reach of a stop request.
  FileCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) return InputProblem{66, path + ": cannot be read (" + std::strerror(errno) + ")"};
  char chunk[65536];
  for (;;) {
    if (pipe) {
      // A nonblocking read of a pipe without a writer returns 0, which would pass for the end of
      // an empty file, so poll first waits for data or hang-up.
      pollfd waiting{file.fd, POLLIN, 0};
      const int ready = ::poll(&waiting, 1, 100);
      if (ready < 0 && errno != EINTR) return InputProblem{66, path + ": cannot be read"};
      if (ready <= 0) {
        if (stop.stopRequested()) return InputProblem{130, path + ": interrupted while waiting for its writer"};
        continue;
      }
    }
    const ssize_t got = ::read(file.fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN) {
        if (stop.stopRequested()) return InputProblem{130, path + ": interrupted"};
        continue;
      }
      return InputProblem{66, path + ": cannot be read (" + std::strerror(errno) + ")"};
    }
    if (got == 0) break;
    // Checked before appending, so text never exceeds maxBytes; exactly maxBytes is accepted.
    if (text.size() + static_cast<std::size_t>(got) > maxBytes) {
      text.clear();
      return InputProblem{65, tooLarge};
    }
    text.append(chunk, static_cast<std::size_t>(got));
  }
  return std::nullopt;
}

}  // namespace korvale
