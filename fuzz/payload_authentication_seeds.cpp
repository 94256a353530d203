// Writes the seed corpus of the payload authentication fuzzer at build time, from the signed
// payloads of tests/payload_authentication/make-payload-fixtures:
//
//   payload_authentication_seeds <fixtures directory> <corpus directory>
//
// Each seed is a payload without its image, which the fuzzer appends: every signed capsule's
// payload whose image is the fixtures' image.bin (the test key's at every count, the foreign
// key's), and each of OpenSSL's SignedData with the count it signs (1). The seeds are signed with
// the build's test key, so they are made by each build and never committed.
#include "payload_fixtures.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace payload_fixtures;

namespace {

bool Write(const std::filesystem::path &Path, const Bytes &Seed) {
  std::ofstream File(Path, std::ios::binary | std::ios::trunc);
  File.write((const char *)Seed.data(), (std::streamsize)Seed.size());
  if (!File) {
    std::fprintf(stderr, "cannot write %s\n", Path.c_str());
    return false;
  }
  return true;
}

} // namespace

int main(int Count, char **Arguments) {
  if (Count != 3) {
    std::fprintf(stderr, "usage: %s <fixtures directory> <corpus directory>\n", Arguments[0]);
    return 2;
  }
  const std::filesystem::path Fixtures = Arguments[1];
  const std::filesystem::path Corpus = Arguments[2];
  const Bytes Image = ReadFile(Fixtures / "image.bin");
  if (Image.empty()) {
    std::fprintf(stderr, "no image.bin in %s\n", Fixtures.c_str());
    return 1;
  }
  std::vector<std::filesystem::path> Files;
  for (const auto &Entry : std::filesystem::directory_iterator(Fixtures)) {
    Files.push_back(Entry.path());
  }
  std::sort(Files.begin(), Files.end());
  std::filesystem::remove_all(Corpus);
  std::filesystem::create_directories(Corpus);
  size_t Written = 0;
  for (const std::filesystem::path &File : Files) {
    const std::string Name = File.stem().string();
    Bytes Seed;
    if (File.extension() == ".cap") {
      const Bytes Payload = CapsulePayload(ReadFile(File));
      // A capsule without authentication (unsigned.cap) holds the image alone: no seed.
      if (Payload.size() < kHeaderSize ||
          ReadUint32(Payload, kLengthOffset) > Payload.size() - kCountSize ||
          ImageOf(Payload) != Image) {
        continue;
      }
      Seed.assign(Payload.begin(), Payload.end() - (long)Image.size());
    } else if (File.extension() == ".der" && Name.rfind("openssl-", 0) == 0) {
      Seed = AssemblePayload(1, ReadFile(File), {});
    } else {
      continue;
    }
    if (!Write(Corpus / Name, Seed)) {
      return 1;
    }
    Written++;
  }
  if (Written == 0) {
    std::fprintf(stderr, "no signed payload in %s\n", Fixtures.c_str());
    return 1;
  }
  return 0;
}
