// Writes the seed corpus of the fuzz targets: seed_corpus <directory> puts one file per seed into
// <directory>/engine/, <directory>/driver/ and <directory>/pd_flash/. The files are committed; run
// this again after changing an input layout.
#include "fuzz/driver_seeds.h"
#include "fuzz/engine_seeds.h"
#include "fuzz/pd_flash_seeds.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

bool WriteSeeds(const std::filesystem::path &Directory,
                const std::vector<std::vector<UINT8>> &Seeds) {
  std::filesystem::create_directories(Directory);
  for (size_t Index = 0; Index < Seeds.size(); ++Index) {
    char Name[32];
    std::snprintf(Name, sizeof(Name), "seed-%03zu", Index);
    std::ofstream File(Directory / Name, std::ios::binary | std::ios::trunc);
    File.write((const char *)Seeds[Index].data(), (std::streamsize)Seeds[Index].size());
    if (!File) {
      std::fprintf(stderr, "cannot write %s\n", (Directory / Name).c_str());
      return false;
    }
  }
  return true;
}

} // namespace

int main(int Count, char **Arguments) {
  if (Count != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", Arguments[0]);
    return 2;
  }
  const std::filesystem::path Root = Arguments[1];
  const bool Written = WriteSeeds(Root / "engine", EngineSeeds()) &&
                       WriteSeeds(Root / "driver", DriverSeeds()) &&
                       WriteSeeds(Root / "pd_flash", PdFlashSeeds());
  return Written ? 0 : 1;
}
