#include "mapped_image.h"

#include <sys/mman.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr uint64_t kPageSize = 4096;

uint64_t PageRound(uint64_t Size) {
  return (Size + kPageSize - 1) / kPageSize * kPageSize;
}

int ProtectionOf(const PeSection &Section) {
  int Protection = PROT_READ;
  if (Section.Characteristics & kSectionWrite) {
    Protection |= PROT_WRITE;
  }
  if (Section.Characteristics & kSectionExecute) {
    Protection |= PROT_EXEC;
  }
  return Protection;
}

uint8_t *MapAnywhere(uint64_t Size) {
  void *Start = mmap(nullptr, Size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return Start == MAP_FAILED ? nullptr : (uint8_t *)Start;
}

} // namespace

std::unique_ptr<MappedImage> MappedImage::Map(const std::vector<uint8_t> &File,
                                              const PeImage &Image, std::string &Fault) {
  const uint64_t Size = PageRound(Image.SizeOfImage);
  uint8_t *Start = MapAnywhere(Size);
  if (Start != nullptr && (uint64_t)(uintptr_t)Start == Image.ImageBase) {
    // The relocations must be exercised: take another place and give this one back.
    uint8_t *Elsewhere = MapAnywhere(Size);
    munmap(Start, Size);
    Start = Elsewhere;
  }
  if (Start == nullptr) {
    Fault = std::string("cannot map the image: ") + std::strerror(errno);
    return nullptr;
  }
  std::unique_ptr<MappedImage> Mapped(new MappedImage(Start, Size, Image));

  // Anonymous pages are zero, so whatever a section holds beyond its file contents is zero.
  std::memcpy(Start, File.data(), Image.SizeOfHeaders);
  for (const PeSection &Section : Image.Sections) {
    const uint32_t Copied =
        Section.RawSize < Section.VirtualSize ? Section.RawSize : Section.VirtualSize;
    std::memcpy(Start + Section.VirtualAddress, File.data() + Section.RawOffset, Copied);
  }

  const uint64_t Delta = (uint64_t)(uintptr_t)Start - Image.ImageBase;
  for (uint32_t Rva : Image.Relocations) {
    uint64_t Value;
    std::memcpy(&Value, Start + Rva, sizeof(Value));
    Value += Delta;
    std::memcpy(Start + Rva, &Value, sizeof(Value));
  }

  // The code was written through the data side: a processor whose instruction cache does not
  // follow those stores (AArch64) must be told before the code runs. A no-op on x86-64.
  __builtin___clear_cache((char *)Start, (char *)Start + Size);
  if (mprotect(Start, Size, PROT_READ) != 0) {
    Fault = std::string("cannot protect the image: ") + std::strerror(errno);
    return nullptr;
  }
  for (const PeSection &Section : Image.Sections) {
    if (Section.VirtualSize != 0 &&
        mprotect(Start + Section.VirtualAddress, PageRound(Section.VirtualSize),
                 ProtectionOf(Section)) != 0) {
      Fault = "cannot protect section " + Section.Name + ": " + std::strerror(errno);
      return nullptr;
    }
  }
  return Mapped;
}

MappedImage::~MappedImage() {
  munmap(Start, Size);
}

const PeSection *MappedImage::SectionOf(const void *Address) const {
  const uint8_t *Byte = (const uint8_t *)Address;
  if (Byte < Start || Byte >= Start + Size) {
    return nullptr;
  }
  return SectionAt(Image, (uint64_t)(Byte - Start));
}
