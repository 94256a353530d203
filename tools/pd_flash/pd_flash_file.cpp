// pd-flash: the PD controller's flash as a file on the host, the raw disk that QEMU gives the
// platform's flash driver. It makes the file (a new board's blank flash, or one with a factory
// image in a region) and reads it as the controller's boot ROM does, with the same boot rule
// (pd_controller_flash/), to tell which region and image the controller would run.
//
//   pd-flash create FILE [--controller 0|1] [--image IMAGE [--region 0|1] [--version HEX]]
//   pd-flash factory-image OUT
//   pd-flash read FILE [--same-as NAME=IMAGE]... [--brief]
//   pd-flash tag IMAGE OUT never-reaches-app|reports-wrong-version
//
// create         a blank flash (all erased, and the identification block), or one whose region
//                (0 by default) holds IMAGE under an intact header: the version given (eight
//                hexadecimal digits; 0 by default, "not known"), sequence 1. The identification
//                block names the controller whose flash it is (--controller, 0 by default): the
//                platform's test image of the I2C bus tells the controllers' disks apart by it
// factory-image  the 131,072-byte image that make's factory flashes hold: a fixed pattern that
//                differs from the demo's firmware pattern in every block
// read           the region the controller runs, the version, size, CRC-32 and sequence of its
//                header; with --same-as, which of the named images it is byte for byte
//                ("blank" when no region is valid). --brief: one line of key=value words.
// tag            a copy of IMAGE whose first bytes carry the controller model's tag: booted, it
//                never reaches "APP " mode, or reports another version than its header's (test
//                equipment: an image that the flash service must take back)
// Exit status: 0; 3 when --same-as named images and the controller runs none of them (or nothing
// runs); 1 for a file that is no PD controller flash or cannot be read; 2 for wrong arguments.
#include "pd_controller_flash/flash_crc32.h"
#include "pd_controller_flash/region_programming.h"
#include "tools/pd_controller_bus/flash_controller_number.h"
#include "tools/pd_controller_model/controller_model.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<UINT8>;

int Usage() {
  std::fprintf(stderr, "usage: pd-flash create FILE [--controller 0|1]\n"
                       "                       [--image IMAGE [--region 0|1] [--version HEX]]\n"
                       "       pd-flash factory-image OUT\n"
                       "       pd-flash read FILE [--same-as NAME=IMAGE]... [--brief]\n"
                       "       pd-flash tag IMAGE OUT never-reaches-app|reports-wrong-version\n");
  return 2;
}

bool ReadFile(const std::string &Path, Bytes *Content) {
  std::ifstream Input(Path, std::ios::binary);
  if (!Input) {
    return false;
  }
  Content->assign(std::istreambuf_iterator<char>(Input), std::istreambuf_iterator<char>());
  return !Input.bad();
}

bool WriteFile(const std::string &Path, const Bytes &Content) {
  std::ofstream Output(Path, std::ios::binary | std::ios::trunc);
  Output.write(reinterpret_cast<const char *>(Content.data()),
               static_cast<std::streamsize>(Content.size()));
  return static_cast<bool>(Output.flush());
}

bool ReadBlock(VOID *Context, UINT32 Block, VOID *Buffer) {
  const Bytes &Flash = *static_cast<const Bytes *>(Context);
  if (Block >= PD_FLASH_BLOCK_COUNT) {
    return false;
  }
  std::memcpy(Buffer, Flash.data() + size_t{Block} * PD_FLASH_BLOCK_SIZE, PD_FLASH_BLOCK_SIZE);
  return true;
}

bool WriteBlock(VOID *, UINT32, const VOID *) {
  return false; // reading only
}

int Create(int Count, char **Arguments) {
  if (Count < 1) {
    return Usage();
  }
  const std::string Path = Arguments[0];
  std::string ImagePath;
  UINT32 Region = 0;
  UINT32 Controller = 0;
  UINT32 Version = PD_FLASH_VERSION_UNKNOWN;
  for (int Index = 1; Index < Count; Index += 2) {
    if (Index + 1 >= Count) {
      return Usage();
    }
    const std::string Option = Arguments[Index];
    const std::string Value = Arguments[Index + 1];
    char *End = nullptr;
    if (Option == "--image") {
      ImagePath = Value;
    } else if (Option == "--region" && (Value == "0" || Value == "1")) {
      Region = static_cast<UINT32>(Value[0] - '0');
    } else if (Option == "--controller" && (Value == "0" || Value == "1")) {
      Controller = static_cast<UINT32>(Value[0] - '0');
    } else if (Option == "--version" && Value.size() == 8) {
      Version = static_cast<UINT32>(std::strtoul(Value.c_str(), &End, 16));
      if (*End != '\0') {
        return Usage();
      }
    } else {
      return Usage();
    }
  }
  Bytes Flash(PD_FLASH_DEVICE_SIZE, PD_FLASH_ERASED_BYTE);
  UINT8 *Identification =
      Flash.data() + size_t{PD_FLASH_IDENTIFICATION_BLOCK} * PD_FLASH_BLOCK_SIZE;
  BuildPdFlashIdentification(Identification);
  WritePdFlashControllerRecord(Identification, Controller);
  if (!ImagePath.empty()) {
    Bytes Image;
    if (!ReadFile(ImagePath, &Image) || Image.empty() || Image.size() > PD_FLASH_REGION_SIZE) {
      std::fprintf(stderr, "pd-flash: %s: no image of 1 to %u bytes\n", ImagePath.c_str(),
                   PD_FLASH_REGION_SIZE);
      return 1;
    }
    std::memcpy(Flash.data() + PdFlashRegionPointer(Region), Image.data(), Image.size());
    BuildPdFlashHeaderBlock(Region, Image.data(), static_cast<UINT32>(Image.size()), Version, 1,
                            Flash.data() +
                                size_t{PdFlashHeaderBlock(Region)} * PD_FLASH_BLOCK_SIZE);
  }
  if (!WriteFile(Path, Flash)) {
    std::fprintf(stderr, "pd-flash: cannot write %s\n", Path.c_str());
    return 1;
  }
  return 0;
}

int FactoryImage(int Count, char **Arguments) {
  if (Count != 1) {
    return Usage();
  }
  Bytes Image(PD_FLASH_REGION_SIZE);
  UINT32 State = 0x46414354U; // xorshift32, another seed than the demo's pattern
  for (UINT8 &Byte : Image) {
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    Byte = static_cast<UINT8>(State >> 24);
  }
  return WriteFile(Arguments[0], Image) ? 0 : 1;
}

int Read(int Count, char **Arguments) {
  if (Count < 1) {
    return Usage();
  }
  const std::string Path = Arguments[0];
  std::vector<std::pair<std::string, Bytes>> Candidates;
  bool Brief = false;
  for (int Index = 1; Index < Count; Index++) {
    const std::string Option = Arguments[Index];
    if (Option == "--brief") {
      Brief = true;
      continue;
    }
    if (Option != "--same-as" || Index + 1 >= Count) {
      return Usage();
    }
    const std::string Value = Arguments[++Index];
    const size_t Equals = Value.find('=');
    if (Equals == std::string::npos || Equals == 0) {
      return Usage();
    }
    Bytes Image;
    if (!ReadFile(Value.substr(Equals + 1), &Image)) {
      std::fprintf(stderr, "pd-flash: cannot read %s\n", Value.substr(Equals + 1).c_str());
      return 1;
    }
    Candidates.emplace_back(Value.substr(0, Equals), Image);
  }
  Bytes Flash;
  if (!ReadFile(Path, &Flash) || Flash.size() != PD_FLASH_DEVICE_SIZE ||
      !PdFlashIdentificationValid(Flash.data() +
                                  size_t{PD_FLASH_IDENTIFICATION_BLOCK} * PD_FLASH_BLOCK_SIZE)) {
    std::fprintf(stderr, "pd-flash: %s is no PD controller flash (%u bytes, identified)\n",
                 Path.c_str(), PD_FLASH_DEVICE_SIZE);
    return 1;
  }
  const PdFlashDevice Device{&Flash, ReadBlock, WriteBlock};
  PdFlashScratch Scratch{};
  PdFlashBootState State{};
  if (!ReadPdFlashBootState(Device, Scratch, &State)) {
    return 1;
  }
  const PD_FLASH_RUNNING_IMAGE Running = PdFlashRunningImage(State);
  std::string Same = Candidates.empty() ? "" : "none";
  if (Running.Region == PD_FLASH_NO_REGION) {
    Same = Candidates.empty() ? "" : "blank";
  } else {
    const PD_FLASH_REGION_HEADER &Header = State.Regions[Running.Region].Header;
    const UINT8 *Image = Flash.data() + Header.RegionPointer + Header.ApplicationOffset;
    for (const auto &[Name, Candidate] : Candidates) {
      if (Candidate.size() == Header.ImageSize &&
          std::memcmp(Candidate.data(), Image, Candidate.size()) == 0) {
        Same = Name;
        break;
      }
    }
  }

  if (Brief) {
    if (Running.Region == PD_FLASH_NO_REGION) {
      std::printf("region=none");
    } else {
      std::printf("region=%u version=0x%08X size=%u crc32=%08X sequence=%u", Running.Region,
                  Running.Version, Running.ImageSize, Running.ImageCrc32, Running.Sequence);
    }
    std::printf(" flags=0x%X%s%s\n", Running.BootFlags,
                Same.empty() ? "" : " same-as=", Same.c_str());
  } else {
    const char *Valid[] = {"invalid", "valid"};
    if (Running.Region == PD_FLASH_NO_REGION) {
      std::printf("pd-flash: %s: blank, no valid region: the controller runs no image\n",
                  Path.c_str());
    } else {
      std::printf("pd-flash: %s: the controller runs region %u: version 0x%08X, %u bytes, "
                  "CRC-32 %08X, sequence %u\n",
                  Path.c_str(), Running.Region, Running.Version, Running.ImageSize,
                  Running.ImageCrc32, Running.Sequence);
    }
    std::printf("pd-flash: region 0 %s, region 1 %s\n", Valid[State.Regions[0].ImageIntact],
                Valid[State.Regions[1].ImageIntact]);
    if (!Same.empty()) {
      std::printf("pd-flash: the running image is %s\n",
                  Same == "none" ? "none of the images named" : Same.c_str());
    }
  }
  return Same == "none" || Same == "blank" ? 3 : 0;
}

int Tag(int Count, char **Arguments) {
  if (Count != 3) {
    return Usage();
  }
  const std::string Behaviour = Arguments[2];
  PdModelImageBehaviour Tagged;
  if (Behaviour == "never-reaches-app") {
    Tagged = PdModelImageBehaviour::NeverReachesApp;
  } else if (Behaviour == "reports-wrong-version") {
    Tagged = PdModelImageBehaviour::ReportsWrongVersion;
  } else {
    return Usage();
  }
  Bytes Image;
  if (!ReadFile(Arguments[0], &Image) || Image.empty() || Image.size() > PD_FLASH_REGION_SIZE) {
    std::fprintf(stderr, "pd-flash: %s: no image of 1 to %u bytes\n", Arguments[0],
                 PD_FLASH_REGION_SIZE);
    return 1;
  }
  PdModelTagImage(Image.data(), static_cast<UINT32>(Image.size()), Tagged);
  if (PdModelImageBehaviourOf(Image.data(), static_cast<UINT32>(Image.size())) != Tagged) {
    std::fprintf(stderr, "pd-flash: %s is too short for the tag\n", Arguments[0]);
    return 1;
  }
  return WriteFile(Arguments[1], Image) ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    return Usage();
  }
  const std::string Command = argv[1];
  if (Command == "create") {
    return Create(argc - 2, argv + 2);
  }
  if (Command == "factory-image") {
    return FactoryImage(argc - 2, argv + 2);
  }
  if (Command == "read") {
    return Read(argc - 2, argv + 2);
  }
  if (Command == "tag") {
    return Tag(argc - 2, argv + 2);
  }
  return Usage();
}
