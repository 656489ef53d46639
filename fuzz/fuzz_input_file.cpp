// The bounded input-file reader (readInputFile) and the two readers built on
// it, readPeaks and readModel, on the fuzzer's bytes written to a real file.
// Byte 0 chooses a bound of 0 to 2,040 bytes (4 times the byte, 8 for the odd
// ones) and, by its lowest bit, the model's dimension (even: 5, odd: 6); the
// rest is the file. Promises: a file within the bound is read whole and
// byte for byte, a longer one is refused with code 65 naming the file; the
// peak list and the model read from the file are those their parsers make
// of the same bytes, with the same problems.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "platform/input_file.h"
#include "powder/peaks.h"
#include "structure/model.h"

using namespace korvale;

namespace {

// One file per fuzzing process, replaced by every input.
const std::string& filePath() {
  static const std::string path = [] {
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder && *folder ? folder : "/tmp") + "/korvale-fuzz-input-XXXXXX";
    const int fd = mkstemp(name.data());
    if (fd < 0) std::abort();
    close(fd);
    std::atexit([] { unlink(filePath().c_str()); });
    return name;
  }();
  return path;
}

void writeFile(const std::string& path, const uint8_t* data, std::size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) std::abort();
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t bound = std::size_t{data[0]} * (data[0] % 2 == 0 ? 4 : 8);
  const int n = data[0] % 2 == 0 ? 5 : 6;
  const std::string bytes = fuzz::bytesAsText(data + 1, size - 1);
  const std::string& path = filePath();
  writeFile(path, data + 1, size - 1);

  std::string text;
  if (std::optional<InputProblem> problem = readInputFile(path, bound, text)) {
    fuzz::expect(bytes.size() > bound, "a file within the bound is read");
    fuzz::expect(problem->code == 65, "a file beyond the bound has code 65");
    fuzz::expect(problem->message.find(path) != std::string::npos, "the message names the file");
  } else {
    fuzz::expect(bytes.size() <= bound, "a file beyond the bound is refused");
    fuzz::expect(text == bytes, "the file is read byte for byte");
  }

  PeakList fromFile, fromText;
  const std::optional<InputProblem> filePeaks = readPeaks(path, fromFile);
  const std::optional<InputProblem> textPeaks = parsePeaks(bytes, path, fromText);
  fuzz::expect(filePeaks.has_value() == textPeaks.has_value(), "the peak file is refused as its text is");
  if (filePeaks) {
    fuzz::expect(filePeaks->code == textPeaks->code && filePeaks->message == textPeaks->message,
                 "the same problem of the peak file as of its text");
  } else {
    fuzz::expect(fromFile.twoTheta == fromText.twoTheta, "the peaks of the file are those of its text");
  }

  StructureModel modelFromFile, modelFromText;
  const std::optional<InputProblem> fileModel = readModel(path, n, modelFromFile);
  const std::optional<InputProblem> textModel = parseModel(bytes, path, n, modelFromText);
  fuzz::expect(fileModel.has_value() == textModel.has_value(), "the model file is refused as its text is");
  if (fileModel) {
    fuzz::expect(fileModel->code == textModel->code && fileModel->message == textModel->message,
                 "the same problem of the model file as of its text");
  } else {
    fuzz::expect(modelFromFile.surfaces.size() == modelFromText.surfaces.size(),
                 "the surfaces of the file are those of its text");
  }
  return 0;
}
