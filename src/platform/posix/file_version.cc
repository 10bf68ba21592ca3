/*
 * Opens a regular file and lets the image parser pull fixed version information from it through a
 * reader that caches one block. The descriptor is owned by ReadFixedFileInfo, and the reader only
 * borrows it, so it must stay open until parsing ends.
 */
#include "platform/file_version.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/folders.h"
#include "platform/image_reader.h"
#include "platform/text.h"

namespace platform {
namespace {

using internal::ImageReader;
using internal::kMaxImageBytes;

// Reads a file through a one-block cache, so walking many small records costs
// few system calls.
class FileReader : public ImageReader {
 public:
  FileReader(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool ReadBytes(uint64_t offset, void* out, size_t n) override {
    if (!InBounds(offset, n)) return false;
    auto* dst = static_cast<unsigned char*>(out);
    // Each pass copies what the cached block holds, so a read may span blocks: 10 bytes at offset
    // 65530 take 6 from the first block and 4 from the next. The cache starts empty, which forces
    // a fill on the first read.
    while (n > 0) {
      if (offset < block_start_ || offset >= block_start_ + block_.size()) {
        if (!Fill(offset - offset % kBlock)) return false;
        // A fill may come up short, for example when the file shrank after fstat, and then not
        // reach the offset.
        if (offset >= block_start_ + block_.size()) return false;
      }
      const size_t at = static_cast<size_t>(offset - block_start_);
      const size_t take = std::min(n, block_.size() - at);
      std::memcpy(dst, block_.data() + at, take);
      dst += take;
      offset += take;
      n -= take;
    }
    return true;
  }

 private:
  static constexpr size_t kBlock = 64 * 1024;

  bool Fill(uint64_t start) {
    // Needs start below size_, or the subtraction wraps. The last block is cut to what remains.
    block_.resize(static_cast<size_t>(std::min<uint64_t>(kBlock, size_ - start)));
    size_t got = 0;
    while (got < block_.size()) {
      const ssize_t r =
          pread(fd_, block_.data() + got, block_.size() - got, static_cast<off_t>(start + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    block_.resize(got);
    block_start_ = start;
    return got > 0;
  }

  int fd_;
  uint64_t size_;
  std::vector<unsigned char> block_;
  uint64_t block_start_ = 0;
};

}  // namespace

bool ReadFixedFileInfo(std::u16string_view path, FixedFileInfo* info) {
  if (path.empty()) return false;
  const int fd = open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  bool ok = false;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    FileReader reader(fd, std::min<uint64_t>(static_cast<uint64_t>(st.st_size), kMaxImageBytes));
    ok = internal::ParseImage(reader, info);
  }
  close(fd);
  return ok;
}

}  // namespace platform
