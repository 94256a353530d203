// Fuzz target of the PD controller's flash code (pd_controller_flash/), with the flash's contents
// as untrusted input: a board may arrive with anything in its flash, and a power cut or a worn
// cell may leave anything. Each input (laid out as pd_flash_input.h describes) is a whole flash,
// on an in-memory device that fails the run on any block number beyond the flash and records each
// block read and written.
// - ReadPdFlashBootState must read the flash, only its two header blocks and the blocks of the
//   images that intact headers name inside their regions, and agree with a rule written here
//   apart from it: a header is intact when its magic, layout revision, size, CRC-32 (computed a
//   bit at a time), pointer to its own region and image (size not 0, offset + size within the
//   region) hold; a region is valid when its header is intact and the image's bytes match the
//   header's CRC-32; region 0 boots when valid, else region 1, else none. PdFlashRunningImage must
//   give the flags, and the running header's version, size, CRC-32 and sequence (0 without one).
// - ProgramPdFlashImage of a fixed 6,000-byte image must then answer Written, having written only
//   the header blocks and the blocks of the region that did not run, at most once per block of
//   the image and three times more; after it the flash boots from that region, by the rule
//   written here, exactly that image, with the version given and a sequence one more than the
//   image that ran (1 when none did), and ReadPdFlashBootState agrees again.
#include "fuzz/pd_flash_input.h"
#include "pd_controller_flash/boot_rule.h"
#include "pd_controller_flash/region_programming.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace pd_flash_input;

namespace {

constexpr UINT32 kNewImageSize = 6000;
constexpr UINT32 kNewVersion = 0x00010003U;
constexpr UINT32 kNoRegion = PD_FLASH_NO_REGION;
constexpr UINT32 kRegionBlocks = PD_FLASH_REGION_SIZE / PD_FLASH_BLOCK_SIZE;

[[noreturn, gnu::format(printf, 1, 2)]] void Fail(const char *Format, ...) {
  std::fprintf(stderr, "PD flash contract broken: ");
  va_list Arguments;
  va_start(Arguments, Format);
  std::vfprintf(stderr, Format, Arguments);
  va_end(Arguments);
  std::fprintf(stderr, "\n");
  std::abort();
}

// The flash in memory, and the blocks read and written since the last check.
struct FuzzFlash {
  std::vector<UINT8> Bytes;
  std::vector<UINT32> Reads;
  std::vector<UINT32> Writes;
};

bool ReadBlock(VOID *Context, UINT32 Block, VOID *Buffer) {
  FuzzFlash &Flash = *static_cast<FuzzFlash *>(Context);
  if (Block >= PD_FLASH_BLOCK_COUNT) {
    Fail("read of block %u, beyond the flash's %u blocks", Block, PD_FLASH_BLOCK_COUNT);
  }
  Flash.Reads.push_back(Block);
  std::memcpy(Buffer, Flash.Bytes.data() + size_t{Block} * PD_FLASH_BLOCK_SIZE,
              PD_FLASH_BLOCK_SIZE);
  return true;
}

bool WriteBlock(VOID *Context, UINT32 Block, const VOID *Buffer) {
  FuzzFlash &Flash = *static_cast<FuzzFlash *>(Context);
  if (Block >= PD_FLASH_BLOCK_COUNT) {
    Fail("write of block %u, beyond the flash's %u blocks", Block, PD_FLASH_BLOCK_COUNT);
  }
  Flash.Writes.push_back(Block);
  std::memcpy(Flash.Bytes.data() + size_t{Block} * PD_FLASH_BLOCK_SIZE, Buffer,
              PD_FLASH_BLOCK_SIZE);
  return true;
}

// A header record, read member by member at the offsets of the layout's table.
struct Record {
  UINT32 Magic;
  UINT32 LayoutRevision;
  UINT32 HeaderSize;
  UINT32 RegionPointer;
  UINT32 ApplicationOffset;
  UINT32 ImageSize;
  UINT32 ImageCrc32;
  UINT32 Sequence;
  UINT32 Version;
  UINT32 HeaderCrc32;
};

Record ReadRecord(const UINT8 *Bytes) {
  Record Header;
  Header.Magic = Load32(Bytes);
  Header.LayoutRevision = (UINT32)Bytes[4] | (UINT32)Bytes[5] << 8;
  Header.HeaderSize = (UINT32)Bytes[6] | (UINT32)Bytes[7] << 8;
  Header.RegionPointer = Load32(Bytes + 8);
  Header.ApplicationOffset = Load32(Bytes + 12);
  Header.ImageSize = Load32(Bytes + 16);
  Header.ImageCrc32 = Load32(Bytes + 20);
  Header.Sequence = Load32(Bytes + 24);
  Header.Version = Load32(Bytes + 28);
  Header.HeaderCrc32 = Load32(Bytes + 36);
  return Header;
}

struct RegionVerdict {
  bool HeaderIntact;
  bool Valid;
  Record Header;
  UINT32 FirstImageBlock; // with an intact header: the blocks that hold the image
  UINT32 LastImageBlock;
};

struct Verdict {
  RegionVerdict Regions[PD_FLASH_REGION_COUNT];
  UINT32 Running;
};

// The boot rule, written from the layout's table.
Verdict Judge(const std::vector<UINT8> &Flash) {
  Verdict Result{};
  for (UINT32 Region = 0; Region < PD_FLASH_REGION_COUNT; ++Region) {
    RegionVerdict &Found = Result.Regions[Region];
    const UINT8 *Bytes = Flash.data() + kHeaderOffset[Region];
    Found.Header = ReadRecord(Bytes);
    const Record &Header = Found.Header;
    Found.HeaderIntact =
        Header.Magic == 0x48414450U /* "PDAH" */ && Header.LayoutRevision == 1 &&
        Header.HeaderSize == 40 && Header.HeaderCrc32 == BitwiseCrc32(Bytes, 36) &&
        Header.RegionPointer == kRegionOffset[Region] && Header.ImageSize != 0 &&
        UINT64{Header.ApplicationOffset} + Header.ImageSize <= PD_FLASH_REGION_SIZE;
    if (Found.HeaderIntact) {
      const size_t Start = kRegionOffset[Region] + Header.ApplicationOffset;
      Found.Valid = BitwiseCrc32(Flash.data() + Start, Header.ImageSize) == Header.ImageCrc32;
      Found.FirstImageBlock = (UINT32)(Start / PD_FLASH_BLOCK_SIZE);
      Found.LastImageBlock = (UINT32)((Start + Header.ImageSize - 1) / PD_FLASH_BLOCK_SIZE);
    }
  }
  Result.Running = Result.Regions[0].Valid ? 0 : Result.Regions[1].Valid ? 1 : kNoRegion;
  return Result;
}

// Reads the boot state of the flash and holds it, the blocks read and the running image's report
// to the rule written here. Returns that rule's verdict.
Verdict CheckBootState(FuzzFlash &Flash, const char *When) {
  const Verdict Expected = Judge(Flash.Bytes);
  Flash.Reads.clear();
  PdFlashScratch Scratch;
  PdFlashBootState State;
  std::memset(&State, 0xA5, sizeof(State));
  if (!ReadPdFlashBootState({&Flash, ReadBlock, WriteBlock}, Scratch, &State)) {
    Fail("%s: ReadPdFlashBootState failed on a flash that reads", When);
  }

  size_t ReadsAllowed = PD_FLASH_REGION_COUNT;
  for (const RegionVerdict &Found : Expected.Regions) {
    ReadsAllowed += Found.HeaderIntact ? Found.LastImageBlock - Found.FirstImageBlock + 1 : 0;
  }
  if (Flash.Reads.size() > ReadsAllowed) {
    Fail("%s: %zu blocks read, the headers and images need %zu", When, Flash.Reads.size(),
         ReadsAllowed);
  }
  for (UINT32 Block : Flash.Reads) {
    bool Needed = Block < PD_FLASH_REGION_COUNT;
    for (const RegionVerdict &Found : Expected.Regions) {
      Needed = Needed || (Found.HeaderIntact && Block >= Found.FirstImageBlock &&
                          Block <= Found.LastImageBlock);
    }
    if (!Needed) {
      Fail("%s: block %u read, which neither a header nor an intact header's image holds", When,
           Block);
    }
  }

  for (UINT32 Region = 0; Region < PD_FLASH_REGION_COUNT; ++Region) {
    const RegionVerdict &Found = Expected.Regions[Region];
    const PdFlashRegionState &Given = State.Regions[Region];
    if (Given.HeaderIntact != Found.HeaderIntact) {
      Fail("%s: header %u taken as %s", When, Region, Found.HeaderIntact ? "broken" : "intact");
    }
    if (Given.ImageIntact != Found.Valid) {
      Fail("%s: region %u taken as %s", When, Region, Found.Valid ? "invalid" : "valid");
    }
    if (Found.HeaderIntact &&
        std::memcmp(&Given.Header, Flash.Bytes.data() + kHeaderOffset[Region], kRecordBytes) != 0) {
      Fail("%s: header %u is not the record that the flash holds", When, Region);
    }
  }
  if (State.RunningRegion != Expected.Running) {
    Fail("%s: region %u runs, the rule gives %u", When, State.RunningRegion, Expected.Running);
  }

  PD_FLASH_RUNNING_IMAGE Wanted{};
  Wanted.BootFlags = (Expected.Regions[0].Valid ? PD_FLASH_BOOT_REGION0_VALID : 0U) |
                     (Expected.Regions[1].Valid ? PD_FLASH_BOOT_REGION1_VALID : 0U) |
                     (Expected.Running == 1 ? PD_FLASH_BOOT_RUNS_REGION1 : 0U);
  Wanted.Region = Expected.Running;
  Wanted.Version = PD_FLASH_VERSION_UNKNOWN;
  if (Expected.Running != kNoRegion) {
    const Record &Header = Expected.Regions[Expected.Running].Header;
    Wanted.Version = Header.Version;
    Wanted.ImageSize = Header.ImageSize;
    Wanted.ImageCrc32 = Header.ImageCrc32;
    Wanted.Sequence = Header.Sequence;
  }
  const PD_FLASH_RUNNING_IMAGE Running = PdFlashRunningImage(State);
  if (std::memcmp(&Running, &Wanted, sizeof(Running)) != 0) {
    Fail("%s: running image flags %#x region %u version %#x size %u CRC %#x sequence %u, the rule "
         "gives %#x %u %#x %u %#x %u",
         When, Running.BootFlags, Running.Region, Running.Version, Running.ImageSize,
         Running.ImageCrc32, Running.Sequence, Wanted.BootFlags, Wanted.Region, Wanted.Version,
         Wanted.ImageSize, Wanted.ImageCrc32, Wanted.Sequence);
  }
  return Expected;
}

std::vector<UINT8> MakeNewImage() {
  std::vector<UINT8> Image(kNewImageSize);
  for (size_t Index = 0; Index < Image.size(); ++Index) {
    Image[Index] = (UINT8)(Index * 7 + Index / 4096 + 29);
  }
  return Image;
}

void CheckProgramming(FuzzFlash &Flash, const Verdict &Before) {
  static const std::vector<UINT8> NewImage = MakeNewImage();
  Flash.Writes.clear();
  PdFlashScratch Scratch;
  const PdFlashWriteResult Result =
      ProgramPdFlashImage({&Flash, ReadBlock, WriteBlock}, Scratch, NewImage.data(), kNewImageSize,
                          kNewVersion, nullptr);
  if (Result != PdFlashWriteResult::Written) {
    Fail("ProgramPdFlashImage answered %d, not Written, with region %u running", (int)Result,
         Before.Running);
  }

  const UINT32 Target = Before.Running == 0 ? 1U : 0U;
  const UINT32 TargetFirstBlock = (UINT32)(kRegionOffset[Target] / PD_FLASH_BLOCK_SIZE);
  const size_t ImageBlocks = (kNewImageSize + PD_FLASH_BLOCK_SIZE - 1) / PD_FLASH_BLOCK_SIZE;
  if (Flash.Writes.size() > ImageBlocks + 3) {
    Fail("%zu blocks written for an image of %zu blocks", Flash.Writes.size(), ImageBlocks);
  }
  for (UINT32 Block : Flash.Writes) {
    if (Block >= PD_FLASH_REGION_COUNT &&
        (Block < TargetFirstBlock || Block >= TargetFirstBlock + kRegionBlocks)) {
      Fail("block %u written, outside the headers and region %u (region %u ran)", Block, Target,
           Before.Running);
    }
  }

  const Verdict After = CheckBootState(Flash, "after ProgramPdFlashImage");
  if (After.Running != Target) {
    Fail("region %u runs after the programming, not region %u (region %u ran)", After.Running,
         Target, Before.Running);
  }
  const Record &Header = After.Regions[Target].Header;
  const UINT32 Sequence =
      Before.Running == kNoRegion ? 1U : Before.Regions[Before.Running].Header.Sequence + 1U;
  if (Header.ImageSize != kNewImageSize || Header.Version != kNewVersion ||
      Header.Sequence != Sequence) {
    Fail("the new header says size %u version %#x sequence %u, not %u %#x %u", Header.ImageSize,
         Header.Version, Header.Sequence, kNewImageSize, kNewVersion, Sequence);
  }
  if (std::memcmp(Flash.Bytes.data() + kRegionOffset[Target] + Header.ApplicationOffset,
                  NewImage.data(), kNewImageSize) != 0) {
    Fail("region %u runs an image of the right CRC-32 but other bytes", Target);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const UINT8 *Data, size_t Size) {
  static FuzzFlash Flash;
  DecodePdFlashFuzzInput(Data, Size, Flash.Bytes);
  const Verdict Before = CheckBootState(Flash, "the flash as given");
  CheckProgramming(Flash, Before);
  return 0;
}
