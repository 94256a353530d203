#include "fuzz/guarded_output.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

GuardedOutput::GuardedOutput(size_t LargestBuffer) {
  const size_t Page = (size_t)sysconf(_SC_PAGESIZE);
  const size_t Usable = (LargestBuffer + 8 + kLeadingCanary + Page - 1) / Page * Page;
  // A guard page on each side; only the one after the buffer is needed for stores, the one before
  // keeps the leading canary bytes from being the last readable bytes of something else.
  MappingSize_ = Usable + 2 * Page;
  void *Mapping = mmap(nullptr, MappingSize_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (Mapping == MAP_FAILED) {
    std::perror("mmap");
    std::abort();
  }
  Mapping_ = (UINT8 *)Mapping;
  if (mprotect(Mapping_ + Page, Usable, PROT_READ | PROT_WRITE) != 0) {
    std::perror("mprotect");
    std::abort();
  }
  Usable_ = Mapping_ + Page;
  GuardPage_ = Usable_ + Usable;
}

GuardedOutput::~GuardedOutput() {
  munmap(Mapping_, MappingSize_);
}

UINT8 *GuardedOutput::Place(size_t Bytes, size_t Slack, UINT8 Canary) {
  if (Bytes + Slack + kLeadingCanary > (size_t)(GuardPage_ - Usable_)) {
    std::fprintf(stderr, "guarded output: %zu bytes do not fit\n", Bytes);
    std::abort();
  }
  Buffer_ = GuardPage_ - Slack - Bytes;
  Bytes_ = Bytes;
  Slack_ = Slack;
  Canary_ = Canary;
  std::memset(Buffer_ - kLeadingCanary, Canary, kLeadingCanary + Bytes + Slack);
  return Buffer_;
}

bool GuardedOutput::UntouchedFrom(size_t Offset) const {
  const UINT8 *Start = Buffer_ - kLeadingCanary;
  for (const UINT8 *Byte = Start; Byte < Buffer_; ++Byte) {
    if (*Byte != Canary_) {
      return false;
    }
  }
  for (const UINT8 *Byte = Buffer_ + Offset; Byte < GuardPage_; ++Byte) {
    if (*Byte != Canary_) {
      return false;
    }
  }
  return true;
}
