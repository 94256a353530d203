// UEFI base types for x64 and AArch64, written from the public UEFI layouts. Shared by the
// firmware images and the host build, so every width here is fixed and independent of the host's
// C library.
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
typedef char16_t CHAR16;
typedef void VOID;

#define TRUE ((BOOLEAN)1)
#define FALSE ((BOOLEAN)0)

static_assert(sizeof(UINT8) == 1 && sizeof(UINT16) == 2 && sizeof(UINT32) == 4);
static_assert(sizeof(UINT64) == 8 && sizeof(UINTN) == 8 && sizeof(VOID *) == 8);
static_assert(sizeof(BOOLEAN) == 1 && sizeof(CHAR8) == 1 && sizeof(CHAR16) == 2);

typedef UINTN EFI_STATUS;
typedef VOID *EFI_HANDLE;

#define EFI_ERROR_BIT 0x8000000000000000ULL
#define EFI_SUCCESS ((EFI_STATUS)0)
#define EFI_INVALID_PARAMETER ((EFI_STATUS)(EFI_ERROR_BIT | 2))
#define EFI_UNSUPPORTED ((EFI_STATUS)(EFI_ERROR_BIT | 3))
#define EFI_BUFFER_TOO_SMALL ((EFI_STATUS)(EFI_ERROR_BIT | 5))
#define EFI_OUT_OF_RESOURCES ((EFI_STATUS)(EFI_ERROR_BIT | 9))
#define EFI_NOT_FOUND ((EFI_STATUS)(EFI_ERROR_BIT | 14))
#define EFI_ACCESS_DENIED ((EFI_STATUS)(EFI_ERROR_BIT | 15))
#define EFI_ABORTED ((EFI_STATUS)(EFI_ERROR_BIT | 21))
#define EFI_SECURITY_VIOLATION ((EFI_STATUS)(EFI_ERROR_BIT | 26))

constexpr bool EfiIsError(EFI_STATUS Status) {
  return (Status & EFI_ERROR_BIT) != 0;
}

// 16 bytes, little-endian members; written in the 8-4-4-4-12 registry form.
struct EFI_GUID {
  UINT32 Data1;
  UINT16 Data2;
  UINT16 Data3;
  UINT8 Data4[8];
};
static_assert(sizeof(EFI_GUID) == 16);
static_assert(__builtin_offsetof(EFI_GUID, Data1) == 0);
static_assert(__builtin_offsetof(EFI_GUID, Data2) == 4);
static_assert(__builtin_offsetof(EFI_GUID, Data3) == 6);
static_assert(__builtin_offsetof(EFI_GUID, Data4) == 8);
