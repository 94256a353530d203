// An output buffer whose last byte touches a page that may not be accessed, with canary bytes
// before it: a store past the buffer's end faults at once, a store before it or after the text
// changes a canary byte.
#pragma once

#include "uefi/base_types.h"

#include <cstddef>

class GuardedOutput {
public:
  // Room for the largest buffer any fuzz target places, plus the slack and canary bytes.
  explicit GuardedOutput(size_t LargestBuffer);
  ~GuardedOutput();
  GuardedOutput(const GuardedOutput &) = delete;
  GuardedOutput &operator=(const GuardedOutput &) = delete;

  // Places a buffer of Bytes bytes that ends Slack bytes before the guard page, and fills it, the
  // slack and kLeadingCanary bytes before it with Canary. Returns the buffer.
  UINT8 *Place(size_t Bytes, size_t Slack, UINT8 Canary);

  // True when every placed byte from Offset on (slack included) and every leading canary byte
  // still holds the canary.
  bool UntouchedFrom(size_t Offset) const;

  static constexpr size_t kLeadingCanary = 64;

private:
  UINT8 *Mapping_ = nullptr;
  size_t MappingSize_ = 0;
  UINT8 *Usable_ = nullptr;    // the first byte that may be accessed
  UINT8 *GuardPage_ = nullptr; // the first byte after them that may not
  UINT8 *Buffer_ = nullptr;
  size_t Bytes_ = 0;
  size_t Slack_ = 0;
  UINT8 Canary_ = 0;
};
