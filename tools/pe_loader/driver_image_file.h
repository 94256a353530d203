// A driver image file as the loaders take it: read, checked under the rules of a shipped driver
// image for the host's processor, and mapped the way firmware maps it.
#pragma once

#include "mapped_image.h"

#include <memory>

// The image's code runs on this processor, so only an image for it can be loaded.
#if defined(__x86_64__)
inline constexpr uint16_t kHostMachine = kMachineAmd64;
#elif defined(__aarch64__)
inline constexpr uint16_t kHostMachine = kMachineArm64;
#else
#error "no UEFI image machine known for this host"
#endif

// Reads the file at Path, refuses it when it breaks a rule of a shipped driver image for the
// host's processor, and maps it; says where on standard output. On failure it says why on
// standard error, after Program's name, and returns NULL: nothing of the file has run.
std::unique_ptr<MappedImage> LoadDriverImageFile(const char *Program, const char *Path);
