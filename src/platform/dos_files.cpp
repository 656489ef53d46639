/*
 * Maps backslash-separated names onto the POSIX tree and moves text files through 64 KiB blocks
 * drawn from a shared pool. Reading resolves and opens a name, then holds the content whole or
 * streams it, fill() moving the unread text to the front of the buffer before it appends more.
 * Writing collects text in a block; a replacing writer works on a temporary file, which passes to
 * a StagedFile whose commit() renames it over the target. Failures that are reported go through
 * fail(), which does not return, so the code after such a call may rely on success.
 */
#include "platform/dos_files.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <vector>

#include "platform/runtime_error.h"

namespace korvale {

namespace fs = std::filesystem;

namespace {

// Empty parts are dropped, so a leading or doubled separator has no effect and the name stays
// relative to the root.
std::vector<std::string> splitDosName(std::string_view dosName) {
  std::vector<std::string> parts;
  std::string current;
  for (char ch : dosName) {
    if (ch == '\\' || ch == '/') {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current += ch;
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

// Folds the letters A to Z alone, whatever the locale; other bytes must match exactly.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string describeErrno(int e) { return std::strerror(e); }

}  // namespace

// Goes down one component at a time. An exact match wins over one that differs in case, and among
// several of those the first the directory iteration yields is taken. A component not found is
// appended as written, so the result can name a file yet to be created.
fs::path DosFileSystem::resolve(std::string_view dosName) const {
  fs::path path = root;
  for (const std::string& part : splitDosName(dosName)) {
    fs::path exact = path / part;
    std::error_code ec;
    if (part == "." || part == ".." || fs::exists(exact, ec)) {
      path = exact;
      continue;
    }
    fs::path found;
    if (fs::is_directory(path, ec)) {
      for (const auto& entry : fs::directory_iterator(path, ec)) {
        if (equalsIgnoringCase(entry.path().filename().string(), part)) {
          found = entry.path();
          break;
        }
      }
    }
    path = found.empty() ? exact : found;
  }
  return path;
}

// True for a regular file alone; a directory or a pipe of that name gives false.
bool DosFileSystem::exists(std::string_view dosName) const {
  std::error_code ec;
  return fs::is_regular_file(resolve(dosName), ec);
}

// Opening for writing creates a missing file, so ENOENT then points to the directory. For reading
// it starts out as file not found, which openForReading refines.
int dosErrorForOpen(int e, bool forWriting) {
  switch (e) {
    case ENOENT:
      return forWriting ? kPathNotFound : kFileNotFound;
    case ENOTDIR:
      return kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
      return kAccessDenied;
    default:
      return forWriting ? kWriteError : kReadError;
  }
}

// ---------------------------------------------------------------- blocks

namespace {

// Blocks given back, for the next file. Never more than the files open at
// once (a handful), so they are kept until the program ends.
struct BlockPool {
  std::mutex mutex;
  std::vector<char*> spare;
};

BlockPool& blockPool() {
  static BlockPool* pool = new BlockPool;  // outlives every static writer
  return *pool;
}

}  // namespace

// mmap reports failure as MAP_FAILED, not as null, hence the comparison.
void* allocatePresentPages(std::size_t bytes) {
  void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (memory == MAP_FAILED) throw std::bad_alloc();
  return memory;
}

void freePresentPages(void* memory, std::size_t bytes) {
  if (memory) munmap(memory, bytes);
}

TextBlock::TextBlock() {
  BlockPool& pool = blockPool();
  {
    // The lock ends with this scope, so that other threads need not wait while a new block is
    // mapped.
    std::lock_guard lock(pool.mutex);
    if (!pool.spare.empty()) {
      // A reused block still holds text of an earlier file; its user must go by its own lengths
      // and not expect zeros.
      data_ = pool.spare.back();
      pool.spare.pop_back();
      return;
    }
  }
  data_ = static_cast<char*>(allocatePresentPages(kBytes));
}

// A block that was moved from has null data and gives nothing back, so no block enters the pool
// twice.
TextBlock::~TextBlock() {
  if (!data_) return;
  BlockPool& pool = blockPool();
  std::lock_guard lock(pool.mutex);
  pool.spare.push_back(data_);
}

// ---------------------------------------------------------------- reading

TextReader::TextReader(std::string content, std::string dosName, LineEnds lineEnds)
    : data_(std::move(content)), name_(std::move(dosName)), lineEnds_(lineEnds) {}

namespace {

std::FILE* openForReading(const DosFileSystem& fsys, std::string_view dosName) {
  fs::path path = fsys.resolve(dosName);
  std::error_code ec;
  if (fs::is_directory(path, ec)) fail(kAccessDenied, std::string(dosName), "is a directory");
  const fs::file_status status = fs::status(path, ec);
  // A missing path passes this test on purpose: fopen then sets the errno that picks the error
  // code.
  if (fs::exists(status) && !fs::is_regular_file(status) && !fs::is_fifo(status))
    fail(kAccessDenied, std::string(dosName), "is a device, not a file");
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    int e = errno;
    int code = dosErrorForOpen(e, false);
    // ENOENT does not tell a missing file from a missing directory. For "SYSTEM\qspgr.dat" without
    // a SYSTEM directory the parent test turns code 2 into 3.
    if (code == kFileNotFound && !fs::is_directory(path.parent_path(), ec)) code = kPathNotFound;
    fail(code, std::string(dosName),
         code == kFileNotFound ? "file not found"
         : code == kPathNotFound ? "path not found"
                                 : describeErrno(e));
  }
  return file;
}

// The cast keeps bytes from 128 up from comparing as negative. NUL counts as a separator, which
// ends the token scan of TextStreamReader.
bool isSeparator(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

namespace {

// The whole content of an open file, which is closed; false on a read error.
// The program's own tables and settings are a few kilobytes; a file beyond
// this (a pipe that never ends) is a read error, not a memory exhaustion.
constexpr std::size_t kMaxTableBytes = std::size_t{64} << 20;

// The limit is tested before each append, so content that starts empty stays within 64 MiB. ferror
// has to be asked before fclose, which ends the stream's life.
bool readWhole(std::FILE* file, std::string& content) {
  char chunk[65536];
  std::size_t got;
  bool bad = false;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    if (content.size() + got > kMaxTableBytes) {
      bad = true;
      break;
    }
    content.append(chunk, got);
  }
  bad = bad || std::ferror(file) != 0;
  std::fclose(file);
  return !bad;
}

}  // namespace

TextReader TextReader::open(const DosFileSystem& fsys, std::string_view dosName) {
  std::string content;
  if (!readWhole(openForReading(fsys, dosName), content)) fail(kReadError, std::string(dosName), "read error");
  return TextReader(std::move(content), std::string(dosName));
}

// A read error gives nothing too, and a pipe, which open() accepts, is turned away here.
std::optional<TextReader> TextReader::tryOpen(const DosFileSystem& fsys, std::string_view dosName) {
  fs::path path = fsys.resolve(dosName);
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  std::string content;
  if (!file || !readWhole(file, content)) return std::nullopt;
  return TextReader(std::move(content), std::string(dosName));
}

std::string TextReader::readLine(std::size_t maxLength) {
  if (lineEnds_ == LineEnds::lfCrLfOrCr) {
    // Without a further line end, end is the size of the text and the step past it is clamped
    // below; otherwise the next substr would start out of range.
    std::size_t end = data_.find_first_of("\r\n", pos_);
    if (end == std::string::npos) end = data_.size();
    std::string line = data_.substr(pos_, std::min(end - pos_, maxLength));
    // CR LF is one line end.
    pos_ = std::min(data_.size(), end + (data_.compare(end, 2, "\r\n") == 0 ? 2 : 1));
    return line;
  }
  std::size_t end = data_.find('\n', pos_);
  std::size_t next = end == std::string::npos ? data_.size() : end + 1;
  if (end == std::string::npos) end = data_.size();
  std::size_t stop = end;
  // The test against pos_ matters for an empty line: at position 0 it would otherwise read before
  // the text, and elsewhere stop - pos_ could wrap round.
  if (stop > pos_ && data_[stop - 1] == '\r') --stop;
  std::string line = data_.substr(pos_, std::min(stop - pos_, maxLength));
  pos_ = next;
  return line;
}

void TextReader::skipLine() {
  if (lineEnds_ == LineEnds::lfCrLfOrCr) {
    // A length of 0 copies nothing but still steps over the line and its end.
    readLine(0);
    return;
  }
  std::size_t end = data_.find('\n', pos_);
  pos_ = end == std::string::npos ? data_.size() : end + 1;
}

// The separator after the token stays unread, so a readLine after the last number of a line
// returns the rest of that line, not the next one.
std::string TextReader::readToken() {
  while (pos_ < data_.size() && static_cast<unsigned char>(data_[pos_]) <= 32) ++pos_;
  std::size_t start = pos_;
  while (pos_ < data_.size() && static_cast<unsigned char>(data_[pos_]) > 32) ++pos_;
  return data_.substr(start, pos_ - start);
}

// ---------------------------------------------------------------- streaming

// The unread text is followed by a NUL, a separator, so that scanning a token
// needs no bounds test of its own.
TextStreamReader::TextStreamReader(std::FILE* file, std::string dosName)
    : file_(file), block_(std::in_place), data_(block_->data()), capacity_(kBlockSize), name_(std::move(dosName)) {
  std::setvbuf(file, nullptr, _IONBF, 0);  // whole blocks are read at once
  data_[0] = '\0';
}

// Neither file_ nor source_ is set, so hasMore() is false and fill() returns at once: the buffer
// holds the whole text from the start.
TextStreamReader::TextStreamReader(std::string content, std::string dosName)
    : grown_(new char[content.size() + 1]),
      data_(grown_.get()),
      capacity_(content.size()),
      end_(content.size()),
      name_(std::move(dosName)) {
  std::memcpy(data_, content.data(), content.size());
  data_[end_] = '\0';
}

TextStreamReader::TextStreamReader(BlockSource source, std::string dosName)
    : source_(std::move(source)),
      block_(std::in_place),
      data_(block_->data()),
      capacity_(kBlockSize),
      name_(std::move(dosName)) {
  data_[0] = '\0';
}

TextStreamReader TextStreamReader::open(const DosFileSystem& fsys, std::string_view dosName) {
  return TextStreamReader(openForReading(fsys, dosName), std::string(dosName));
}

// Afterwards the unread text begins at offset 0, so offsets and views taken earlier no longer
// hold; callers set pos_ first to choose what is kept.
bool TextStreamReader::fill() {
  if (!hasMore()) return false;
  const std::size_t kept = end_ - pos_;
  if (kept > capacity_ / 2) {
    // Only a token longer than half a block gets here.
    const std::size_t grown = 2 * capacity_;
    std::unique_ptr<char[]> larger(new char[grown + 1]);
    std::memcpy(larger.get(), data_ + pos_, kept);
    // The copy comes first because this assignment frees an earlier grown buffer, into which data_
    // may still point.
    grown_ = std::move(larger);
    data_ = grown_.get();
    capacity_ = grown;
  } else if (kept > 0) {
    std::memmove(data_, data_ + pos_, kept);
  }
  pos_ = 0;
  end_ = kept;
  const std::size_t room = capacity_ - kept;
  if (source_) {
    const std::size_t got = source_(data_ + kept, room);
    end_ += got;
    data_[end_] = '\0';
    // Dropping the source makes hasMore() false, so it is not called again after it has returned
    // 0.
    if (got == 0) source_ = nullptr;
    return got > 0;
  }
  const std::size_t got = std::fread(data_ + kept, 1, room, file_.get());
  end_ += got;
  data_[end_] = '\0';
  // A short read means the end or an error, and ferror must be asked before reset() closes the
  // file. A file that ends exactly with the room given stays open for one more call, which reads 0
  // bytes.
  if (got < room) {
    const bool bad = std::ferror(file_.get()) != 0;
    file_.reset();
    if (bad) fail(kReadError, name_, "read error");
  }
  return got > 0;
}

// May read the next block, which ends the validity of a view from readToken.
bool TextStreamReader::eof() { return pos_ >= end_ && !fill(); }

std::string TextStreamReader::readLine(std::size_t maxLength) {
  std::string line;
  for (;;) {
    const char* from = data_ + pos_;
    const char* newline = static_cast<const char*>(std::memchr(from, '\n', end_ - pos_));
    const std::size_t stop = newline ? static_cast<std::size_t>(newline - data_) : end_;
    line.append(from, stop - pos_);
    if (newline) {
      pos_ = stop + 1;
      break;
    }
    // With everything marked as read, fill() keeps nothing and has the full capacity for the next
    // block.
    pos_ = end_;
    if (!fill()) break;
  }
  // The CR is dropped from the joined line, as it may end one block while its LF begins the next.
  // The cut to maxLength follows, so the CR does not count towards it.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() > maxLength) line.resize(maxLength);
  return line;
}

void TextStreamReader::skipLine() {
  for (;;) {
    const char* newline = static_cast<const char*>(std::memchr(data_ + pos_, '\n', end_ - pos_));
    if (newline) {
      pos_ = static_cast<std::size_t>(newline - data_) + 1;
      return;
    }
    pos_ = end_;
    if (!fill()) return;
  }
}

std::string_view TextStreamReader::readToken() {
  for (;;) {
    while (pos_ < end_ && isSeparator(data_[pos_])) ++pos_;
    if (pos_ < end_) break;
    if (!fill()) return {};
  }
  // An offset rather than a pointer, since fill() may move the text or change the buffer.
  std::size_t start = pos_;
  for (;;) {
    while (!isSeparator(data_[pos_])) ++pos_;  // stops at the NUL after the text at the latest
    // A stop before end_ is a real separator. A stop at end_ is the closing NUL, and the token may
    // go on in the next block.
    if (pos_ < end_ || !hasMore()) break;
    // The token reaches the end of the block: keep it and read on.
    const std::size_t length = pos_ - start;
    // Going back to start makes fill() keep the part already scanned. If "123" ends a block and
    // "45 " follows, the length is 3, scanning resumes at offset 3 and stops at 5, and the token
    // is "12345".
    pos_ = start;
    const bool more = fill();
    start = 0;
    pos_ = length;
    if (!more) break;
  }
  return std::string_view(data_ + start, pos_ - start);
}

// ---------------------------------------------------------------- writing

namespace {

std::FILE* openForWriting(const fs::path& path, std::string_view dosName) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) fail(kAccessDenied, std::string(dosName), "is a directory");
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) {
    int e = errno;
    int code = dosErrorForOpen(e, true);
    fail(code, std::string(dosName),
         code == kPathNotFound ? "path not found (directory " + path.parent_path().filename().string() +
                                     " missing)"
                               : describeErrno(e));
  }
  // TextWriter collects whole blocks itself.
  std::setvbuf(f, nullptr, _IONBF, 0);
  return f;
}

}  // namespace

TextWriter::TextWriter(std::FILE* file, std::string dosName, fs::path target, fs::path temporary)
    : file_(file),
      block_(std::in_place),
      name_(std::move(dosName)),
      target_(std::move(target)),
      temporary_(std::move(temporary)) {}

TextWriter TextWriter::create(const DosFileSystem& fsys, std::string_view dosName) {
  fs::path path = fsys.resolve(dosName);
  return TextWriter(openForWriting(path, dosName), std::string(dosName), path, {});
}

TextWriter TextWriter::createReplacing(const DosFileSystem& fsys, std::string_view dosName) {
  fs::path path = fsys.resolve(dosName);
  fs::path temporary = path;
  // The suffix follows the full name, so "a.lst" is written as "a.lst.new~". Being in the same
  // directory it is on the same file system, which rename requires.
  temporary += ".new~";
  return TextWriter(openForWriting(temporary, dosName), std::string(dosName), path, temporary);
}

TextWriter::TextWriter(TextWriter&& other) noexcept
    : file_(other.file_),
      block_(std::move(other.block_)),
      used_(std::exchange(other.used_, 0)),
      name_(std::move(other.name_)),
      target_(std::move(other.target_)),
      temporary_(std::move(other.temporary_)) {
  // A null file_ makes the other's destructor return at once. Its block_ needs the reset because a
  // moved-from optional still counts as filled.
  other.file_ = nullptr;
  other.block_.reset();
}

TextWriter& TextWriter::operator=(TextWriter&& other) noexcept {
  if (this != &other) {
    this->~TextWriter();
    file_ = other.file_;
    block_ = std::move(other.block_);
    used_ = std::exchange(other.used_, 0);
    name_ = std::move(other.name_);
    target_ = std::move(other.target_);
    temporary_ = std::move(other.temporary_);
    other.file_ = nullptr;
    other.block_.reset();
  }
  return *this;
}

TextWriter::~TextWriter() {
  if (!file_) return;
  // A plain file keeps what was written so far (the scratch list after ESC).
  if (temporary_.empty() && used_ > 0) std::fwrite(block_->data(), 1, used_, file_);
  used_ = 0;
  block_.reset();
  std::fclose(file_);
  file_ = nullptr;
  // Up to here a replacing writer has touched its temporary file alone, so removing that leaves
  // the target as it was.
  if (!temporary_.empty()) {
    std::error_code ec;
    fs::remove(temporary_, ec);
  }
}

void TextWriter::notOpen() const { fail(kWriteError, name_, "file not open"); }

void TextWriter::flushBlock() {
  // The count is cleared before the write, so that after a failure the destructor does not write
  // the same block again.
  const std::size_t size = std::exchange(used_, 0);
  if (size > 0 && std::fwrite(block_->data(), 1, size, file_) != size) fail(kWriteError, name_, "write error");
}

void TextWriter::writeSpilling(std::string_view text) {
  // Fill the block and hand it over, as often as the text needs.
  while (text.size() > kBlockSize - used_) {
    // With 65000 bytes used and 1000 to write, part is 536; the block goes out and the other 464
    // start the next one. If the block is already full, part is 0 and the pass merely flushes.
    const std::size_t part = kBlockSize - used_;
    std::memcpy(block_->data() + used_, text.data(), part);
    used_ += part;
    text.remove_prefix(part);
    flushBlock();
  }
  std::memcpy(block_->data() + used_, text.data(), text.size());
  used_ += text.size();
}

StagedFile TextWriter::closeStaged() {
  if (temporary_.empty()) fail(kWriteError, name_, "file not written beside its target");
  if (!file_) notOpen();
  const bool bad = flushAndClose();
  // Built before the result is looked at, so that the temporary file has an owner on failure too.
  // The exchange empties temporary_, which ends the writer's own claim to it.
  StagedFile staged(name_, std::exchange(temporary_, {}), target_);
  if (bad) fail(kWriteError, name_, "write error");  // staged removes the temporary file
  return staged;
}

void TextWriter::close() {
  // A second close() does nothing.
  if (!file_) return;
  if (!temporary_.empty()) {
    closeStaged().commit();
    return;
  }
  if (flushAndClose()) fail(kWriteError, name_, "write error");
}

bool TextWriter::flushAndClose() {
  std::FILE* f = file_;
  const std::size_t size = std::exchange(used_, 0);
  // A failure is noted and the steps go on, so that the block returns to the pool and the file is
  // closed either way. The result of fclose counts because some file systems report a failed write
  // only then.
  bool bad = size > 0 && std::fwrite(block_->data(), 1, size, f) != size;
  block_.reset();  // back to the pool for the next file
  file_ = nullptr;
  if (std::ferror(f) != 0) bad = true;
  if (std::fclose(f) != 0) bad = true;
  return bad;
}

// The exchange leaves the other's temporary_ empty for certain, which a plain move of a path does
// not promise; its destructor would otherwise remove the file now owned here.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : name_(std::move(other.name_)),
      temporary_(std::exchange(other.temporary_, {})),
      target_(std::move(other.target_)) {}

StagedFile& StagedFile::operator=(StagedFile&& other) noexcept {
  if (this != &other) {
    this->~StagedFile();
    name_ = std::move(other.name_);
    temporary_ = std::exchange(other.temporary_, {});
    target_ = std::move(other.target_);
  }
  return *this;
}

StagedFile::~StagedFile() {
  if (temporary_.empty()) return;
  std::error_code ec;
  fs::remove(temporary_, ec);
}

void StagedFile::commit() {
  if (temporary_.empty()) return;
  std::error_code ec;
  fs::rename(temporary_, target_, ec);
  if (ec) fail(kWriteError, name_, "cannot replace the file");  // the destructor removes the temporary file
  // Cleared only after the rename has succeeded: a name still set is what tells the destructor to
  // remove the file, and an empty one makes a further commit() do nothing.
  temporary_.clear();
}

void StagedFiles::commitAll() {
  // A target that no rename can replace (a directory of that name) is
  // found before the first rename, so that the run puts none of its files
  // into place rather than some.
  for (const StagedFile& file : files_) {
    std::error_code ec;
    // symlink_status looks at the link itself: a rename replaces a symbolic link even when it
    // leads to a directory, so such a target is let through.
    if (fs::is_directory(fs::symlink_status(file.target(), ec)))
      fail(kWriteError, file.name(), "cannot replace the file: a directory has its name");
  }
  // If one commit fails, the files before it have an empty temporary_ and stay in place, while the
  // others still own theirs and remove them when dropped.
  for (StagedFile& file : files_) file.commit();
  files_.clear();
}

// A file that does not exist is no failure, since remove then leaves ec clear. Passing true makes
// an errno without a case of its own a write error.
void deleteFile(const DosFileSystem& fsys, std::string_view dosName) {
  std::error_code ec;
  fs::remove(fsys.resolve(dosName), ec);
  if (ec) fail(dosErrorForOpen(ec.value(), true), std::string(dosName), ec.message());
}

}  // namespace korvale
