#include "fuzz/driver_seeds.h"

#include <string>

using namespace driver_input;

namespace {

// A record whose bytes all hold Fill, with Name set to Text and its NUL.
DriverInput Filled(UINT8 Fill, const std::u16string &Text) {
  DriverInput Input;
  std::memset(&Input.Record, Fill, sizeof(Input.Record));
  Input.NameLength = Text.size();
  std::memcpy(Input.Record.Name, Text.data(), Text.size() * sizeof(CHAR16));
  return Input;
}

} // namespace

std::vector<std::vector<UINT8>> DriverSeeds() {
  // The record as GetDeviceInfo fills it.
  DriverInput FilledByDriver = Filled(0, u"FileName");
  const std::u16string Description = u"FW Name : FileName";
  std::memcpy(FilledByDriver.Record.Description, Description.data(),
              Description.size() * sizeof(CHAR16));
  FilledByDriver.Record.BlockSize = 4096;
  FilledByDriver.Record.BlockCount = 32;

  const DriverInput Inputs[] = {
      FilledByDriver,
      Filled(0xCC, u""),
      Filled(0xCC, u"FileName"),
      Filled(0xCC, std::u16string(28, u'N')), // the whole message and the NUL in the last place
      Filled(0xCC, std::u16string(29, u'N')), // cut after 79 characters
      Filled(0xCC, std::u16string(31, u'N')),
      Filled(0xCC, std::u16string(32, u'N')), // no NUL: the name is Name's 32 characters
      Filled(0x00, u"%s%d%x%%\n\r"),          // directives in a name are only characters
      Filled(0xFF, u"\u263A\uFFFF\u0100x"),
  };
  std::vector<std::vector<UINT8>> Seeds;
  for (const DriverInput &Input : Inputs) {
    Seeds.push_back(EncodeDriverInput(Input));
  }
  return Seeds;
}
