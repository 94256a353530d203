// Turns the arguments of the variadic print entry points into the engine's 64-bit slots: a
// pointer by its address, an integer widened by its own type's signedness. The same slots come
// out in the host build and in the firmware image, whatever their va_lists would look like.
#pragma once

#include "uefi/base_types.h"

template <typename Pointee>
inline UINT64 ToArgumentSlot(Pointee *Pointer) {
  return (UINT64)(UINTN)Pointer;
}
constexpr UINT64 ToArgumentSlot(decltype(nullptr)) {
  return 0;
}

constexpr UINT64 ToArgumentSlot(char Value) {
  return (UINT64)(INT64)Value;
}
constexpr UINT64 ToArgumentSlot(signed char Value) {
  return (UINT64)(INT64)Value;
}
constexpr UINT64 ToArgumentSlot(short Value) {
  return (UINT64)(INT64)Value;
}
constexpr UINT64 ToArgumentSlot(int Value) {
  return (UINT64)(INT64)Value;
}
constexpr UINT64 ToArgumentSlot(long Value) {
  return (UINT64)(INT64)Value;
}
constexpr UINT64 ToArgumentSlot(long long Value) {
  return (UINT64)Value;
}
constexpr UINT64 ToArgumentSlot(unsigned char Value) {
  return Value;
}
constexpr UINT64 ToArgumentSlot(unsigned short Value) {
  return Value;
}
constexpr UINT64 ToArgumentSlot(char16_t Value) {
  return Value;
}
constexpr UINT64 ToArgumentSlot(unsigned int Value) {
  return Value;
}
constexpr UINT64 ToArgumentSlot(unsigned long Value) {
  return Value;
}
constexpr UINT64 ToArgumentSlot(unsigned long long Value) {
  return Value;
}

// No slot for these: a bool or a floating-point value in a format is a caller's mistake.
UINT64 ToArgumentSlot(bool) = delete;
UINT64 ToArgumentSlot(float) = delete;
UINT64 ToArgumentSlot(double) = delete;

// One slot per argument, in order, and one spare so that a call without arguments still has an
// array to point to.
template <unsigned Count>
struct ArgumentSlots {
  UINT64 Slot[Count + 1];
};

template <typename... Arguments>
inline ArgumentSlots<sizeof...(Arguments)> PackArguments(Arguments... Values) {
  return {{ToArgumentSlot(Values)..., 0}};
}
