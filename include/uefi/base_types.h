// UEFI base types for x64 and AArch64, written from the public UEFI layouts. Shared by the
// firmware images and the host build, so every width here is fixed and independent of the host's
// C library. Like every header of include/ it compiles as C11 as well as C++20, with the same
// layouts.
#pragma once

// The platform's UEFI calling convention. Used on every function that crosses to firmware, on the
// host too, so that host tests call exactly the ABI that firmware calls.
#if defined(__x86_64__)
#define EFIAPI __attribute__((ms_abi))
#elif defined(__aarch64__)
// The standard AArch64 procedure call standard, the compiler's own.
#define EFIAPI
#else
#error "no UEFI calling convention known for this target"
#endif

typedef unsigned char UINT8;
typedef unsigned short UINT16;
typedef unsigned int UINT32;
typedef unsigned long long UINT64;
typedef signed char INT8;
typedef short INT16;
typedef int INT32;
typedef long long INT64;
typedef UINT64 UINTN;
typedef INT64 INTN;
typedef UINT8 BOOLEAN;
typedef char CHAR8;
// A UCS-2 character: C++'s own character type, so that u"" texts are CHAR16 texts; in C the
// 16-bit unsigned type that C's u"" texts are made of.
#ifdef __cplusplus
typedef char16_t CHAR16;
#else
typedef UINT16 CHAR16;
#endif
typedef void VOID;

#define TRUE ((BOOLEAN)1)
#define FALSE ((BOOLEAN)0)

// A compile-time check of a record's layout, in C as in C++.
#ifdef __cplusplus
#define LAYOUT_ASSERT(Condition) static_assert(Condition, #Condition)
#else
#define LAYOUT_ASSERT(Condition) _Static_assert(Condition, #Condition)
#endif

LAYOUT_ASSERT(sizeof(UINT8) == 1 && sizeof(UINT16) == 2 && sizeof(UINT32) == 4);
LAYOUT_ASSERT(sizeof(UINT64) == 8 && sizeof(UINTN) == 8 && sizeof(VOID *) == 8);
LAYOUT_ASSERT(sizeof(BOOLEAN) == 1 && sizeof(CHAR8) == 1 && sizeof(CHAR16) == 2);

typedef UINTN EFI_STATUS;
typedef VOID *EFI_HANDLE;
typedef UINT64 EFI_PHYSICAL_ADDRESS;

#define EFI_ERROR_BIT 0x8000000000000000ULL
#define EFI_SUCCESS ((EFI_STATUS)0)
#define EFI_INVALID_PARAMETER ((EFI_STATUS)(EFI_ERROR_BIT | 2))
#define EFI_UNSUPPORTED ((EFI_STATUS)(EFI_ERROR_BIT | 3))
#define EFI_BUFFER_TOO_SMALL ((EFI_STATUS)(EFI_ERROR_BIT | 5))
#define EFI_NOT_READY ((EFI_STATUS)(EFI_ERROR_BIT | 6))
#define EFI_DEVICE_ERROR ((EFI_STATUS)(EFI_ERROR_BIT | 7))
#define EFI_OUT_OF_RESOURCES ((EFI_STATUS)(EFI_ERROR_BIT | 9))
#define EFI_NOT_FOUND ((EFI_STATUS)(EFI_ERROR_BIT | 14))
#define EFI_ACCESS_DENIED ((EFI_STATUS)(EFI_ERROR_BIT | 15))
#define EFI_NO_RESPONSE ((EFI_STATUS)(EFI_ERROR_BIT | 16))
#define EFI_TIMEOUT ((EFI_STATUS)(EFI_ERROR_BIT | 18))
#define EFI_ABORTED ((EFI_STATUS)(EFI_ERROR_BIT | 21))
#define EFI_SECURITY_VIOLATION ((EFI_STATUS)(EFI_ERROR_BIT | 26))

#ifdef __cplusplus
constexpr bool EfiIsError(EFI_STATUS Status) {
  return (Status & EFI_ERROR_BIT) != 0;
}
#else
static inline BOOLEAN EfiIsError(EFI_STATUS Status) {
  return (Status & EFI_ERROR_BIT) != 0;
}
#endif

// 16 bytes, little-endian members; written in the 8-4-4-4-12 registry form.
typedef struct EFI_GUID {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
} EFI_GUID;
LAYOUT_ASSERT(sizeof(EFI_GUID) == 16);
LAYOUT_ASSERT(__builtin_offsetof(EFI_GUID, Data1) == 0);
LAYOUT_ASSERT(__builtin_offsetof(EFI_GUID, Data2) == 4);
LAYOUT_ASSERT(__builtin_offsetof(EFI_GUID, Data3) == 6);
LAYOUT_ASSERT(__builtin_offsetof(EFI_GUID, Data4) == 8);

// The storage of a named GUID constant, written once in a header: in C++ one object for the whole
// program; in C a constant of each file that includes it, usable by address and by value there
// without anything to link.
#ifdef __cplusplus
#define EFI_GUID_CONSTANT inline constexpr EFI_GUID
#else
#define EFI_GUID_CONSTANT static const EFI_GUID
#endif
