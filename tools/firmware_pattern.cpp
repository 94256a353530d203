// Writes the demo's default firmware file: 131,072 bytes (the one image size that the driver
// accepts) of a fixed pseudo-random pattern, so that every run updates with the same bytes and
// any byte that goes astray on the way to the flash service changes the CRC-32.
#include <cstdint>
#include <cstdio>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  std::FILE *Output = std::fopen(argv[1], "wb");
  if (Output == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  constexpr unsigned ImageSize = 131072;
  std::uint32_t State = 0x50440001u; // xorshift32: never zero, so never stuck
  for (unsigned Index = 0; Index < ImageSize; Index++) {
    State ^= State << 13;
    State ^= State >> 17;
    State ^= State << 5;
    std::fputc((int)(State >> 24), Output);
  }
  return std::fclose(Output) == 0 ? 0 : 1;
}
