/* The C library's <string.h>, as far as a firmware image has one: BearSSL's sources include it,
 * and the compiler may call these on its own. The image defines them in
 * driver/memory_intrinsics.cpp; there is no other C library. Only the firmware build of BearSSL
 * sees this folder (cmake/bearssl.cmake); the host build uses the host's own header. */
#ifndef PD_FREESTANDING_STRING_H
#define PD_FREESTANDING_STRING_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

void *memcpy(void *Destination, const void *Source, size_t Size);
void *memmove(void *Destination, const void *Source, size_t Size);
void *memset(void *Destination, int Value, size_t Size);
int memcmp(const void *Left, const void *Right, size_t Size);
/* Declared for the members of the archive that name it (PEM encoding, the X.509 validator), which
 * no image links; no image defines it. */
size_t strlen(const char *Text);

#ifdef __cplusplus
}
#endif

#endif
