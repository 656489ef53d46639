// DOS-style file names and text files on a POSIX file system.
//
// The program names its files relative to the working directory with a
// backslash as separator ("SYSTEM\qspgr.dat"). Existing path components are
// found case-insensitively, new files are created with the name as given.
// Text files are written with CR LF and read with CR LF or LF.
#pragma once

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvale {

// A buffer of the size the text files read and write at once. Blocks come
// from a pool that keeps them for the next file, mapped with their pages
// present: a run opens several files one after the other, and touching fresh
// pages one by one costs a small run more than its arithmetic.
class TextBlock {
 public:
  static constexpr std::size_t kSize = 1 << 16;
  static constexpr std::size_t kBytes = kSize + 4096;  // room for a terminator after kSize

  TextBlock();   // takes a block from the pool
  ~TextBlock();  // gives it back
  TextBlock(TextBlock&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
  TextBlock& operator=(TextBlock&& other) noexcept {
    std::swap(data_, other.data_);
    return *this;
  }
  TextBlock(const TextBlock&) = delete;
  TextBlock& operator=(const TextBlock&) = delete;

  char* data() const { return data_; }

 private:
  char* data_;
};

struct DosFileSystem {
  std::filesystem::path root{"."};

  // "SYSTEM\qspgr.dat" -> root/SYSTEM/qspgr.dat (or root/system/QSPGR.DAT when those exist).
  std::filesystem::path resolve(std::string_view dosName) const;
  bool exists(std::string_view dosName) const;
};

// Memory mapped with its pages present, for the large buffers a run fills
// at once (a fresh page touched one by one costs more than what is stored
// in it); released with freePresentPages and the same size.
void* allocatePresentPages(std::size_t bytes);
void freePresentPages(void* memory, std::size_t bytes);

template <typename T>
struct PresentPagesAllocator {
  using value_type = T;
  PresentPagesAllocator() = default;
  template <typename U>
  PresentPagesAllocator(const PresentPagesAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocatePresentPages(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) { freePresentPages(p, n * sizeof(T)); }
  template <typename U>
  bool operator==(const PresentPagesAllocator<U>&) const {
    return true;
  }
};

// Where readLine ends a line: at LF (a CR before it is dropped), or also at
// a CR alone, as old text files of some systems end their lines.
enum class LineEnds { lfOrCrLf, lfCrLfOrCr };

// A text file held in memory with a reading position, read the way a classic
// text file is read: whole lines, or numbers separated by characters of code 32
// or below.
class TextReader {
 public:
  // dosName names the text in errors; the text of a file the user named by
  // its path (readInputFile) is read so too, with that path as its name.
  TextReader(std::string content, std::string dosName, LineEnds lineEnds = LineEnds::lfOrCrLf);

  // Opens a file; a missing or unreadable file ends the program with a
  // run-time error (2 file not found, 3 path not found, 5 access denied, 100).
  static TextReader open(const DosFileSystem& fs, std::string_view dosName);
  // Like open(), but a file that cannot be opened gives nothing.
  static std::optional<TextReader> tryOpen(const DosFileSystem& fs, std::string_view dosName);

  bool eof() const { return pos_ >= data_.size(); }
  void rewind() { pos_ = 0; }

  // The rest of the current line, its first maxLength characters at most
  // (std::string::npos: all of it), without the line end; the reading
  // position moves to the next line. At the end of the file: the empty text.
  std::string readLine(std::size_t maxLength = 255);
  void skipLine();

  // Skips characters of code 32 or below (line ends included), then returns the
  // characters up to the next one of code 32 or below. Empty at the end of the file.
  std::string readToken();

  const std::string& name() const { return name_; }

 private:
  std::string data_;
  std::size_t pos_ = 0;
  std::string name_;
  LineEnds lineEnds_ = LineEnds::lfOrCrLf;
};

// A text file read front to back in blocks, for files too large to hold whole
// (the scratch list of a large run): memory stays at about one block.
class TextStreamReader {
 public:
  // Opens a file; failures end the program as TextReader::open does.
  static TextStreamReader open(const DosFileSystem& fs, std::string_view dosName);
  // Reads a text held in memory.
  TextStreamReader(std::string content, std::string dosName);
  // Reads what source hands over: it fills at most room bytes at to and
  // returns how many; 0 ends the text. dosName names the text in errors.
  using BlockSource = std::function<std::size_t(char* to, std::size_t room)>;
  TextStreamReader(BlockSource source, std::string dosName);

  bool eof();
  // As TextReader: the rest of the line, cut to maxLength, then the next line.
  std::string readLine(std::size_t maxLength = 255);
  void skipLine();
  // As TextReader::readToken; the view is valid until the next read.
  std::string_view readToken();

  const std::string& name() const { return name_; }

  static constexpr std::size_t kBlockSize = TextBlock::kSize;

 private:
  struct Closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  TextStreamReader(std::FILE* file, std::string dosName);
  // Drops what was read, appends the next block; false when nothing more came.
  bool fill();

  bool hasMore() const { return file_ || source_; }

  std::unique_ptr<std::FILE, Closer> file_;
  BlockSource source_;  // instead of file_
  std::optional<TextBlock> block_;
  std::unique_ptr<char[]> grown_;  // instead of block_ for a text held whole or a very long token
  char* data_ = nullptr;           // [pos_, end_) not read yet, a NUL after it
  std::size_t capacity_ = 0;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::string name_;
};

// A file written whole and checked under a temporary name beside its target,
// waiting to be renamed into place. Dropped without commit(), the temporary
// file is removed and the target stays as it was.
class StagedFile {
 public:
  StagedFile(std::string dosName, std::filesystem::path temporary, std::filesystem::path target)
      : name_(std::move(dosName)), temporary_(std::move(temporary)), target_(std::move(target)) {}
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&& other) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  // Renames the file over its target; a failure removes the temporary file
  // and ends the program with run-time error 101 naming the file.
  void commit();
  const std::string& name() const { return name_; }
  const std::filesystem::path& temporary() const { return temporary_; }
  const std::filesystem::path& target() const { return target_; }

 private:
  std::string name_;
  std::filesystem::path temporary_;  // empty once committed or moved from
  std::filesystem::path target_;
};

// The files of one run, all written and checked before the first is put into
// place, so that a failure while writing any of them leaves every earlier
// file as it was.
class StagedFiles {
 public:
  void add(StagedFile file) { files_.push_back(std::move(file)); }
  bool empty() const { return files_.empty(); }
  // Renames the files into place one after another, in the order added; a
  // failed rename ends the program with run-time error 101 naming that file,
  // and the files after it are not put into place. A target that cannot be
  // replaced at all (a directory) is found before the first rename.
  void commitAll();
  // Drops every file not committed (their targets stay as they were).
  void discard() { files_.clear(); }

 private:
  std::vector<StagedFile> files_;
};

// A text file being written. Every failure ends the program with a run-time
// error naming the file. Lines end with CR LF. The text is collected in
// memory and handed to the file system in large blocks.
class TextWriter {
 public:
  // Creates or truncates the file.
  static TextWriter create(const DosFileSystem& fs, std::string_view dosName);
  // Writes into a temporary file beside the target; close() renames it over
  // the target, so a failed write never leaves a truncated file behind.
  static TextWriter createReplacing(const DosFileSystem& fs, std::string_view dosName);

  TextWriter(TextWriter&& other) noexcept;
  TextWriter& operator=(TextWriter&& other) noexcept;
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;
  ~TextWriter();  // an unclosed writer is closed quietly (a replacing one is discarded)

  void write(std::string_view text) {
    if (!file_) notOpen();
    if (text.size() <= kBlockSize - used_) {
      if (!text.empty())
        std::memcpy(block_->data() + used_, text.data(), text.size());  // an empty view may have no data
      used_ += text.size();
      return;
    }
    writeSpilling(text);
  }
  void writeLine(std::string_view text = {}) {
    write(text);
    write("\r\n");
  }
  void close();
  // A writer made by createReplacing: writes what is left, closes and checks
  // the file like close(), but leaves it under its temporary name for the
  // caller to commit.
  StagedFile closeStaged();
  bool isOpen() const { return file_ != nullptr; }
  const std::string& name() const { return name_; }

  static constexpr std::size_t kBlockSize = TextBlock::kSize;

 private:
  TextWriter(std::FILE* file, std::string dosName, std::filesystem::path target,
             std::filesystem::path temporary);
  [[noreturn]] void notOpen() const;
  // Writes what is held, closes the file and gives its block back; true when
  // any of that failed.
  bool flushAndClose();
  void flushBlock();
  void writeSpilling(std::string_view text);  // text that does not fit what is left of the block
  std::FILE* file_ = nullptr;
  std::optional<TextBlock> block_;  // while open
  std::size_t used_ = 0;
  std::string name_;
  std::filesystem::path target_;
  std::filesystem::path temporary_;  // empty unless replacing
};

// Deletes a file; a failure ends the program with a run-time error.
void deleteFile(const DosFileSystem& fs, std::string_view dosName);

// The DOS error code for an errno value met while opening a file.
int dosErrorForOpen(int errnoValue, bool forWriting);

}  // namespace korvale
