// The engine against stb_sprintf, the C library's snprintf and {fmt}'s format_to_n with a runtime
// format: the same workloads through all four. The engine and stb_sprintf are built with the
// firmware's code generation (general-purpose registers only, -Os); snprintf and {fmt} are the
// packaged libraries. Every format is handed over as a run-time C string, as the engine always
// gets it, and every peer writes into a bounded buffer and terminates its text, as the engine
// does. Before anything is measured, the texts of every workload are compared, so that no row
// compares different work.
//
// print_benchmarks --count-instructions=CALLS: runs every workload CALLS times under callgrind
//   (instruction_count.h) and exits.
// print_benchmarks [--instructions=FILE] [Google Benchmark options]: times every workload and
//   prints one table with the instructions per call of FILE (written by instruction_counts.py).
#include "bench/benchmark_table.h"
#include "bench/instruction_count.h"
#include "print/print.h"
#include "stb/stb_sprintf.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <fmt/xchar.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <locale>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// Capacity of every output buffer, in characters: none of the texts is cut.
constexpr size_t kOutputChars = 2048;
// Number of values that the numeric workloads cycle through, one per call.
constexpr size_t kSpread = 64;

// Hides a value from the optimiser, so that a format is a run-time string for all three.
template <typename Value>
Value Opaque(Value Hidden) {
  asm volatile("" : "+r"(Hidden));
  return Hidden;
}

// fmt's format_to_n does not terminate; the others do.
template <typename Char>
size_t Terminate(Char *Out, fmt::format_to_n_result<Char *> Result) {
  *Result.out = 0;
  return (size_t)(Result.out - Out);
}

struct ValueSpreads {
  INT32 Decimal[kSpread]; // 1 to 10 digits, a third of them negative
  UINT32 Hex32[kSpread];  // 1 to 8 significant hexadecimal digits
  UINT64 Hex64[kSpread];  // 1 to 16 significant hexadecimal digits
};

ValueSpreads MakeSpreads() {
  ValueSpreads Spreads{};
  UINT64 Random = 0x9E3779B97F4A7C15ULL;
  const auto Next = [&Random] {
    Random = Random * 6364136223846793005ULL + 1442695040888963407ULL;
    return Random;
  };
  for (size_t Index = 0; Index < kSpread; ++Index) {
    const size_t Digits = 1 + Index % 10;
    UINT64 Low = 1;
    for (size_t Digit = 1; Digit < Digits; ++Digit) {
      Low *= 10;
    }
    const UINT64 High = Digits == 10 ? 2147483647ULL : Low * 10 - 1;
    const INT64 Magnitude = (INT64)(Low + (Next() >> 11) % (High - Low + 1));
    Spreads.Decimal[Index] = (INT32)(Index % 3 == 1 ? -Magnitude : Magnitude);
    Spreads.Hex32[Index] = (UINT32)(Next() >> 32) >> (Index % 8 * 4);
    Spreads.Hex64[Index] = Next() >> (Index % 16 * 4);
  }
  return Spreads;
}

const ValueSpreads Values = MakeSpreads();

// Text of Length characters without "%", line ends or other control characters.
template <size_t Length>
struct PlainText {
  char Narrow[Length + 1];
  CHAR16 Ucs2[Length + 1];
  wchar_t Wide[Length + 1];

  PlainText() {
    static const char Sentence[] = "The controller keeps its firmware in two banks; ";
    for (size_t Index = 0; Index < Length; ++Index) {
      Narrow[Index] = Sentence[Index % (sizeof(Sentence) - 1)];
      Ucs2[Index] = (CHAR16)Narrow[Index];
      Wide[Index] = (wchar_t)Narrow[Index];
    }
    Narrow[Length] = 0;
    Ucs2[Length] = 0;
    Wide[Length] = 0;
  }
};

const PlainText<16> Text16;
const PlainText<1024> Text1024;
const PlainText<8> Text8;
const PlainText<200> Text200;

const EFI_GUID UpdateProtocolGuid = {
    0xA75BEEC0, 0xD4FE, 0x42C3, {0xA0, 0x5E, 0xBA, 0xD4, 0xBE, 0xF9, 0x53, 0x07}};

// Grouping for snprintf's "%'d": a locale with "," between groups of three, when the machine has
// one (make bench builds it). Without it snprintf runs plain "%d".
locale_t GroupingCLocale() {
  static const locale_t Locale = newlocale(LC_NUMERIC_MASK, "en_US.UTF-8", (locale_t)0);
  return Locale;
}

// Grouping for {fmt}'s "{:L}": a C++ locale whose numbers group by three with ",".
struct CommaThousands : std::numpunct<char> {
  char do_thousands_sep() const override { return ','; }
  std::string do_grouping() const override { return "\3"; }
};

const std::locale &GroupingLocale() {
  static const std::locale Locale(std::locale::classic(), new CommaThousands);
  return Locale;
}

// Workloads: one struct each, with the same job done by Ours, Snprintf and Fmt.
struct NarrowWorkload {
  using OursChar = CHAR8;
  using PeerChar = char;
  static locale_t SnprintfLocale() { return (locale_t)0; }
  static bool SnprintfSameText() { return true; }
};

struct WideWorkload {
  using OursChar = CHAR16;
  using PeerChar = wchar_t;
  static locale_t SnprintfLocale() { return (locale_t)0; }
  static bool SnprintfSameText() { return true; }
};

struct PlainShort : NarrowWorkload {
  static size_t Ours(CHAR8 *Out, size_t) {
    return FormatPrint(Out, kOutputChars, 0, Opaque(Text16.Narrow));
  }
  static size_t Snprintf(char *Out, size_t) {
    return (size_t)std::snprintf(Out, kOutputChars, Opaque(Text16.Narrow));
  }
  static size_t Stb(char *Out, size_t) {
    return (size_t)stbsp_snprintf(Out, kOutputChars, Opaque(Text16.Narrow));
  }
  static size_t Fmt(char *Out, size_t) {
    return Terminate(Out,
                     fmt::format_to_n(Out, kOutputChars - 1, fmt::runtime(Opaque(Text16.Narrow))));
  }
};

struct PlainLong : NarrowWorkload {
  static size_t Ours(CHAR8 *Out, size_t) {
    return FormatPrint(Out, kOutputChars, 0, Opaque(Text1024.Narrow));
  }
  static size_t Snprintf(char *Out, size_t) {
    return (size_t)std::snprintf(Out, kOutputChars, Opaque(Text1024.Narrow));
  }
  static size_t Stb(char *Out, size_t) {
    return (size_t)stbsp_snprintf(Out, kOutputChars, Opaque(Text1024.Narrow));
  }
  static size_t Fmt(char *Out, size_t) {
    return Terminate(
        Out, fmt::format_to_n(Out, kOutputChars - 1, fmt::runtime(Opaque(Text1024.Narrow))));
  }
};

struct Decimal : NarrowWorkload {
  static size_t Ours(CHAR8 *Out, size_t Index) {
    return FormatPrint(Out, kOutputChars, 0, Opaque("%d"), Values.Decimal[Index]);
  }
  static size_t Snprintf(char *Out, size_t Index) {
    return (size_t)std::snprintf(Out, kOutputChars, Opaque("%d"), Values.Decimal[Index]);
  }
  static size_t Stb(char *Out, size_t Index) {
    return (size_t)stbsp_snprintf(Out, kOutputChars, Opaque("%d"), Values.Decimal[Index]);
  }
  static size_t Fmt(char *Out, size_t Index) {
    return Terminate(Out, fmt::format_to_n(Out, kOutputChars - 1, fmt::runtime(Opaque("{}")),
                                           Values.Decimal[Index]));
  }
};

struct GroupedDecimal : NarrowWorkload {
  static locale_t SnprintfLocale() { return GroupingCLocale(); }
  static bool SnprintfSameText() { return GroupingCLocale() != (locale_t)0; }

  static size_t Ours(CHAR8 *Out, size_t Index) {
    return FormatPrint(Out, kOutputChars, 0, Opaque("%,d"), Values.Decimal[Index]);
  }
  static size_t Snprintf(char *Out, size_t Index) {
    return (size_t)std::snprintf(Out, kOutputChars, Opaque(SnprintfSameText() ? "%'d" : "%d"),
                                 Values.Decimal[Index]);
  }
  static size_t Stb(char *Out, size_t Index) {
    return (size_t)stbsp_snprintf(Out, kOutputChars, Opaque("%'d"), Values.Decimal[Index]);
  }
  // fmt 9 has no format_to_n with a locale: format_to into the same buffer, which is large enough.
  static size_t Fmt(char *Out, size_t Index) {
    char *End =
        fmt::format_to(Out, GroupingLocale(), fmt::runtime(Opaque("{:L}")), Values.Decimal[Index]);
    *End = 0;
    return (size_t)(End - Out);
  }
};

struct Hex32ZeroFilled : NarrowWorkload {
  static size_t Ours(CHAR8 *Out, size_t Index) {
    return FormatPrint(Out, kOutputChars, 0, Opaque("%08X"), Values.Hex32[Index]);
  }
  static size_t Snprintf(char *Out, size_t Index) {
    return (size_t)std::snprintf(Out, kOutputChars, Opaque("%08X"), Values.Hex32[Index]);
  }
  static size_t Stb(char *Out, size_t Index) {
    return (size_t)stbsp_snprintf(Out, kOutputChars, Opaque("%08X"), Values.Hex32[Index]);
  }
  static size_t Fmt(char *Out, size_t Index) {
    return Terminate(Out, fmt::format_to_n(Out, kOutputChars - 1, fmt::runtime(Opaque("{:08X}")),
                                           Values.Hex32[Index]));
  }
};

// The engine's hexadecimal digits are upper case for "x" too: the peers run "X".
struct Hex64 : NarrowWorkload {
  static size_t Ours(CHAR8 *Out, size_t Index) {
    return FormatPrint(Out, kOutputChars, 0, Opaque("%lx"), Values.Hex64[Index]);
  }
  static size_t Snprintf(char *Out, size_t Index) {
    return (size_t)std::snprintf(Out, kOutputChars, Opaque("%lX"),
                                 (unsigned long)Values.Hex64[Index]);
  }
  static size_t Stb(char *Out, size_t Index) {
    return (size_t)stbsp_snprintf(Out, kOutputChars, Opaque("%lX"),
                                  (unsigned long)Values.Hex64[Index]);
  }
  static size_t Fmt(char *Out, size_t Index) {
    return Terminate(Out, fmt::format_to_n(Out, kOutputChars - 1, fmt::runtime(Opaque("{:X}")),
                                           Values.Hex64[Index]));
  }
};

template <const char *Text>
struct NarrowString : NarrowWorkload {
  static size_t Ours(CHAR8 *Out, size_t) {
    return FormatPrint(Out, kOutputChars, 0, Opaque("%a"), Opaque(Text));
  }
  static size_t Snprintf(char *Out, size_t) {
    return (size_t)std::snprintf(Out, kOutputChars, Opaque("%s"), Opaque(Text));
  }
  static size_t Stb(char *Out, size_t) {
    return (size_t)stbsp_snprintf(Out, kOutputChars, Opaque("%s"), Opaque(Text));
  }
  static size_t Fmt(char *Out, size_t) {
    return Terminate(
        Out, fmt::format_to_n(Out, kOutputChars - 1, fmt::runtime(Opaque("{}")), Opaque(Text)));
  }
};

template <const CHAR16 *Text, const wchar_t *WideText>
struct WideString : WideWorkload {
  static size_t Ours(CHAR16 *Out, size_t) {
    return WidePrint(Out, kOutputChars * sizeof(CHAR16), Opaque(u"%s"), Opaque(Text));
  }
  static size_t Snprintf(wchar_t *Out, size_t) {
    return (size_t)std::swprintf(Out, kOutputChars, Opaque(L"%ls"), Opaque(WideText));
  }
  static size_t Fmt(wchar_t *Out, size_t) {
    return Terminate(Out, fmt::format_to_n(Out, kOutputChars - 1, fmt::wstring_view(Opaque(L"{}")),
                                           Opaque(WideText)));
  }
};

struct Guid : NarrowWorkload {
  static size_t Ours(CHAR8 *Out, size_t) {
    return FormatPrint(Out, kOutputChars, 0, Opaque("%g"), Opaque(&UpdateProtocolGuid));
  }
  static size_t Snprintf(char *Out, size_t) {
    const EFI_GUID &G = *Opaque(&UpdateProtocolGuid);
    return (size_t)std::snprintf(Out, kOutputChars,
                                 Opaque("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X"),
                                 G.Data1, G.Data2, G.Data3, G.Data4[0], G.Data4[1], G.Data4[2],
                                 G.Data4[3], G.Data4[4], G.Data4[5], G.Data4[6], G.Data4[7]);
  }
  static size_t Stb(char *Out, size_t) {
    const EFI_GUID &G = *Opaque(&UpdateProtocolGuid);
    return (size_t)stbsp_snprintf(Out, kOutputChars,
                                  Opaque("%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X"),
                                  G.Data1, G.Data2, G.Data3, G.Data4[0], G.Data4[1], G.Data4[2],
                                  G.Data4[3], G.Data4[4], G.Data4[5], G.Data4[6], G.Data4[7]);
  }
  static size_t Fmt(char *Out, size_t) {
    const EFI_GUID &G = *Opaque(&UpdateProtocolGuid);
    return Terminate(
        Out, fmt::format_to_n(
                 Out, kOutputChars - 1,
                 fmt::runtime(Opaque("{:08X}-{:04X}-{:04X}-{:02X}{:02X}-{:02X}{:02X}{:02X}{:02X}{:"
                                     "02X}{:02X}")),
                 G.Data1, G.Data2, G.Data3, G.Data4[0], G.Data4[1], G.Data4[2], G.Data4[3],
                 G.Data4[4], G.Data4[5], G.Data4[6], G.Data4[7]));
  }
};

// The driver's three texts, each into its field of the driver's records (160 and 64 bytes).
struct DriverName : WideWorkload {
  static size_t Ours(CHAR16 *Out, size_t) {
    return WidePrint(Out, 160, Opaque(u"FW Name : %S"), Opaque(u"FileName"));
  }
  static size_t Snprintf(wchar_t *Out, size_t) {
    return (size_t)std::swprintf(Out, 80, Opaque(L"FW Name : %ls"), Opaque(L"FileName"));
  }
  static size_t Fmt(wchar_t *Out, size_t) {
    return Terminate(Out, fmt::format_to_n(Out, 79, fmt::wstring_view(Opaque(L"FW Name : {}")),
                                           Opaque(L"FileName")));
  }
};

struct DriverSkipMessage : WideWorkload {
  static size_t Ours(CHAR16 *Out, size_t) {
    return WidePrint(Out, 160, Opaque(u"TI PD : %S, skip update due to FW version is the same"),
                     Opaque(u"FileName"));
  }
  static size_t Snprintf(wchar_t *Out, size_t) {
    return (size_t)std::swprintf(Out, 80,
                                 Opaque(L"TI PD : %ls, skip update due to FW version is the same"),
                                 Opaque(L"FileName"));
  }
  static size_t Fmt(wchar_t *Out, size_t) {
    return Terminate(
        Out, fmt::format_to_n(Out, 79,
                              fmt::wstring_view(
                                  Opaque(L"TI PD : {}, skip update due to FW version is the same")),
                              Opaque(L"FileName")));
  }
};

struct DriverVersion : WideWorkload {
  static size_t Ours(CHAR16 *Out, size_t) { return WidePrint(Out, 64, Opaque(u"%x"), Opaque(0)); }
  static size_t Snprintf(wchar_t *Out, size_t) {
    return (size_t)std::swprintf(Out, 32, Opaque(L"%X"), Opaque(0u));
  }
  static size_t Fmt(wchar_t *Out, size_t) {
    return Terminate(Out,
                     fmt::format_to_n(Out, 31, fmt::wstring_view(Opaque(L"{:X}")), Opaque(0u)));
  }
};

struct MixedLine : NarrowWorkload {
  static size_t Ours(CHAR8 *Out, size_t Index) {
    return FormatPrint(Out, kOutputChars, 0, Opaque("Block %u of %u: %a at 0x%08X, status %d"),
                       (UINT32)Index, (UINT32)kSpread, Opaque("pd_firmware.bin"),
                       Values.Hex32[Index], Values.Decimal[Index]);
  }
  static size_t Snprintf(char *Out, size_t Index) {
    return (size_t)std::snprintf(
        Out, kOutputChars, Opaque("Block %u of %u: %s at 0x%08X, status %d"), (UINT32)Index,
        (UINT32)kSpread, Opaque("pd_firmware.bin"), Values.Hex32[Index], Values.Decimal[Index]);
  }
  static size_t Stb(char *Out, size_t Index) {
    return (size_t)stbsp_snprintf(
        Out, kOutputChars, Opaque("Block %u of %u: %s at 0x%08X, status %d"), (UINT32)Index,
        (UINT32)kSpread, Opaque("pd_firmware.bin"), Values.Hex32[Index], Values.Decimal[Index]);
  }
  static size_t Fmt(char *Out, size_t Index) {
    return Terminate(
        Out, fmt::format_to_n(Out, kOutputChars - 1,
                              fmt::runtime(Opaque("Block {} of {}: {} at 0x{:08X}, status {}")),
                              (UINT32)Index, (UINT32)kSpread, Opaque("pd_firmware.bin"),
                              Values.Hex32[Index], Values.Decimal[Index]));
  }
};

// The workloads of the speed goals: one value each, as the driver's texts have.
constexpr INT32 SevenDigits = 4718293;
constexpr UINT64 SixteenHexDigits = 0xC3A5F0E1D2B49786ULL;
constexpr UINT32 FirmwareId = 0x2A7C;
constexpr INT32 FirmwareCount = 42;

struct SevenDigitDecimal : NarrowWorkload {
  static size_t Ours(CHAR8 *Out, size_t) {
    return FormatPrint(Out, kOutputChars, 0, Opaque("%d"), Opaque(SevenDigits));
  }
  static size_t Stb(char *Out, size_t) {
    return (size_t)stbsp_snprintf(Out, kOutputChars, Opaque("%d"), Opaque(SevenDigits));
  }
  static size_t Snprintf(char *Out, size_t) {
    return (size_t)std::snprintf(Out, kOutputChars, Opaque("%d"), Opaque(SevenDigits));
  }
  static size_t Fmt(char *Out, size_t) {
    return Terminate(Out, fmt::format_to_n(Out, kOutputChars - 1, fmt::runtime(Opaque("{}")),
                                           Opaque(SevenDigits)));
  }
};

struct SixteenDigitHex : NarrowWorkload {
  static size_t Ours(CHAR8 *Out, size_t) {
    return FormatPrint(Out, kOutputChars, 0, Opaque("%lx"), Opaque(SixteenHexDigits));
  }
  static size_t Stb(char *Out, size_t) {
    return (size_t)stbsp_snprintf(Out, kOutputChars, Opaque("%lX"),
                                  (unsigned long)Opaque(SixteenHexDigits));
  }
  static size_t Snprintf(char *Out, size_t) {
    return (size_t)std::snprintf(Out, kOutputChars, Opaque("%lX"),
                                 (unsigned long)Opaque(SixteenHexDigits));
  }
  static size_t Fmt(char *Out, size_t) {
    return Terminate(Out, fmt::format_to_n(Out, kOutputChars - 1, fmt::runtime(Opaque("{:X}")),
                                           Opaque(SixteenHexDigits)));
  }
};

struct FirmwareLine : NarrowWorkload {
  static size_t Ours(CHAR8 *Out, size_t) {
    return FormatPrint(Out, kOutputChars, 0, Opaque("FW Name : %a, id %08X, count %5d|"),
                       Opaque("FileName"), Opaque(FirmwareId), Opaque(FirmwareCount));
  }
  static size_t Stb(char *Out, size_t) {
    return (size_t)stbsp_snprintf(Out, kOutputChars, Opaque("FW Name : %s, id %08X, count %5d|"),
                                  Opaque("FileName"), Opaque(FirmwareId), Opaque(FirmwareCount));
  }
  static size_t Snprintf(char *Out, size_t) {
    return (size_t)std::snprintf(Out, kOutputChars, Opaque("FW Name : %s, id %08X, count %5d|"),
                                 Opaque("FileName"), Opaque(FirmwareId), Opaque(FirmwareCount));
  }
  static size_t Fmt(char *Out, size_t) {
    return Terminate(
        Out, fmt::format_to_n(Out, kOutputChars - 1,
                              fmt::runtime(Opaque("FW Name : {}, id {:08X}, count {:5}|")),
                              Opaque("FileName"), Opaque(FirmwareId), Opaque(FirmwareCount)));
  }
};

constexpr char String8[] = "FileName";
constexpr char String200[] =
    "The controller keeps its firmware in two banks; the update writes the bank that is not "
    "running, checks it, and switches banks only after the check passes, so a failed update "
    "leaves the bank as it was.";
static_assert(sizeof(String200) - 1 == 200);
constexpr CHAR16 Ucs2String8[] = u"FileName";
constexpr wchar_t WideString8[] = L"FileName";
constexpr CHAR16 Ucs2String200[] =
    u"The controller keeps its firmware in two banks; the update writes the bank that is not "
    u"running, checks it, and switches banks only after the check passes, so a failed update "
    u"leaves the bank as it was.";
constexpr wchar_t WideString200[] =
    L"The controller keeps its firmware in two banks; the update writes the bank that is not "
    L"running, checks it, and switches banks only after the check passes, so a failed update "
    L"leaves the bank as it was.";

enum class Implementation { Ours, Stb, Fmt, Snprintf };

// Implementations in the table's order, with the names of their benchmarks and dumps.
constexpr Implementation Implementations[] = {Implementation::Ours, Implementation::Stb,
                                              Implementation::Fmt, Implementation::Snprintf};
constexpr const char *ImplementationNames[] = {"ours", "stb", "fmt", "snprintf"};

// stb_sprintf writes 1-byte texts only: the workloads of UCS-2 text have no Stb.
template <typename Workload>
constexpr bool HasStb = requires(char *Out) {
  Workload::Stb(Out, 0);
};

template <typename Workload, Implementation Which>
using OutputChar = std::conditional_t<Which == Implementation::Ours, typename Workload::OursChar,
                                      typename Workload::PeerChar>;

template <typename Workload, Implementation Which>
size_t Render(OutputChar<Workload, Which> *Out, size_t Index) {
  if constexpr (Which == Implementation::Ours) {
    return Workload::Ours(Out, Index);
  } else if constexpr (Which == Implementation::Stb) {
    return Workload::Stb(Out, Index);
  } else if constexpr (Which == Implementation::Snprintf) {
    return Workload::Snprintf(Out, Index);
  } else {
    return Workload::Fmt(Out, Index);
  }
}

// snprintf runs in the workload's locale, if it has one, for as long as the object lives.
class SnprintfLocaleScope {
public:
  explicit SnprintfLocaleScope(locale_t Locale) : Active(Locale != (locale_t)0) {
    if (Active) {
      uselocale(Locale);
    }
  }
  ~SnprintfLocaleScope() {
    if (Active) {
      uselocale(LC_GLOBAL_LOCALE);
    }
  }

private:
  bool Active;
};

template <typename Workload, Implementation Which>
locale_t LocaleOf() {
  return Which == Implementation::Snprintf ? Workload::SnprintfLocale() : (locale_t)0;
}

template <typename Workload, Implementation Which>
void Measure(benchmark::State &State) {
  const SnprintfLocaleScope Locale(LocaleOf<Workload, Which>());
  OutputChar<Workload, Which> Out[kOutputChars];
  size_t Index = 0;
  for (auto _ : State) {
    benchmark::DoNotOptimize(Render<Workload, Which>(Out, Index));
    benchmark::ClobberMemory();
    Index = (Index + 1) % kSpread;
  }
}

// The same calls as Measure, counted by callgrind into the dump Name.
template <typename Workload, Implementation Which>
void Count(const std::string &Name, size_t Calls) {
  const SnprintfLocaleScope Locale(LocaleOf<Workload, Which>());
  OutputChar<Workload, Which> Out[kOutputChars];
  CountCalls(Name.c_str(), Calls, [&Out](size_t Index) {
    benchmark::DoNotOptimize(Render<Workload, Which>(Out, Index % kSpread));
    benchmark::ClobberMemory();
  });
}

template <typename Workload, Implementation Which>
std::string RenderedText(size_t Index) {
  const SnprintfLocaleScope Locale(LocaleOf<Workload, Which>());
  OutputChar<Workload, Which> Out[kOutputChars];
  Render<Workload, Which>(Out, Index);
  std::string Text;
  for (size_t Position = 0; Out[Position] != 0; ++Position) {
    Text.push_back((char)Out[Position]);
  }
  return Text;
}

// The texts of every index of the spread; false, with the difference, when they differ.
template <typename Workload>
bool SameTexts(const char *Key) {
  for (size_t Index = 0; Index < kSpread; ++Index) {
    const std::string Ours = RenderedText<Workload, Implementation::Ours>(Index);
    const std::string Fmt = RenderedText<Workload, Implementation::Fmt>(Index);
    const std::string Snprintf = RenderedText<Workload, Implementation::Snprintf>(Index);
    std::string Stb = Ours;
    if constexpr (HasStb<Workload>) {
      Stb = RenderedText<Workload, Implementation::Stb>(Index);
    }
    const bool SnprintfDiffers = Workload::SnprintfSameText() && Snprintf != Ours;
    if (Ours != Fmt || Ours != Stb || SnprintfDiffers) {
      std::fprintf(stderr, "%s, value %zu: ours '%s', stb '%s', {fmt} '%s', snprintf '%s'\n", Key,
                   Index, Ours.c_str(), Stb.c_str(), Fmt.c_str(), Snprintf.c_str());
      return false;
    }
  }
  return true;
}

// What main does with each workload: registers its benchmarks, or counts its calls.
struct Run {
  size_t CountedCalls = 0; // 0: register the benchmarks
  std::vector<WorkloadRow> Rows;
  bool Same = true;

  template <typename Workload>
  void Add(WorkloadRow Row) {
    Each<Workload>(Row.Key, std::make_index_sequence<std::size(Implementations)>());
    Same &= SameTexts<Workload>(Row.Key.c_str());
    Row.HasStb = HasStb<Workload>;
    Rows.push_back(std::move(Row));
  }

  template <typename Workload, size_t... Which>
  void Each(const std::string &Key, std::index_sequence<Which...>) {
    (One<Workload, Implementations[Which]>(Key + "/" + ImplementationNames[Which]), ...);
  }

  template <typename Workload, Implementation Which>
  void One(const std::string &Name) {
    if constexpr (Which == Implementation::Stb && !HasStb<Workload>) {
      return;
    } else if (CountedCalls != 0) {
      Count<Workload, Which>(Name, CountedCalls);
    } else {
      benchmark::RegisterBenchmark(Name.c_str(), Measure<Workload, Which>);
    }
  }
};

// Takes "--Name=value" out of the arguments; empty when it is not there.
std::string TakeOption(int &argc, char **argv, const std::string &Name) {
  const std::string Prefix = "--" + Name + "=";
  for (int Index = 1; Index < argc; ++Index) {
    if (std::string(argv[Index]).rfind(Prefix, 0) == 0) {
      const std::string Value = argv[Index] + Prefix.size();
      for (int Later = Index; Later + 1 < argc; ++Later) {
        argv[Later] = argv[Later + 1];
      }
      --argc;
      return Value;
    }
  }
  return "";
}

} // namespace

int main(int argc, char **argv) {
  const std::string CountOption = TakeOption(argc, argv, "count-instructions");
  const std::string InstructionsFile = TakeOption(argc, argv, "instructions");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }

  const std::string WidePeers = "UCS-2 format and output; peers: swprintf with %ls and {fmt}'s "
                                "wide format_to_n, on wchar_t text; stb_sprintf has no UCS-2";
  Run Workloads;
  Workloads.CountedCalls = CountOption.empty() ? 0 : std::stoul(CountOption);
  if (Workloads.CountedCalls != 0) {
    CountCalls(kLoopDumpName, Workloads.CountedCalls, [](size_t Index) {
      benchmark::DoNotOptimize(Index % kSpread);
      benchmark::ClobberMemory();
    });
  }
  // The workloads of the speed goals first, with their goals in instructions per call.
  Workloads.Add<SevenDigitDecimal>({"d_7", "%d, a 7-digit value", "", 184});
  Workloads.Add<SixteenDigitHex>(
      {"lx_64", "%lx, a 16-digit value", "peers: \"%lX\" and \"{:X}\"", 265});
  Workloads.Add<FirmwareLine>({"fw_line", "FW Name : %a, id %08X, count %5d|",
                               "peers: %s for %a, \"{}\", \"{:08X}\", \"{:5}\"", 870});
  Workloads.Add<NarrowString<String200>>(
      {"a_200", "%a, 200 characters", "peers: \"%s\" and \"{}\"", 330});
  Workloads.Add<PlainLong>({"plain_1k", "plain text, 1,024 characters", "", 1100});
  Workloads.Add<DriverName>({"driver_name", "driver: \"FW Name : %S\"", WidePeers, 300});
  // The others.
  Workloads.Add<PlainShort>({"plain_16", "plain text, 16 characters", "", 0});
  Workloads.Add<Decimal>({"d", "%d, 1 to 10 digits", "", 0});
  Workloads.Add<GroupedDecimal>(
      {"grouped_d", "%,d, 1 to 10 digits",
       std::string("stb: \"%'d\"; {fmt}: \"{:L}\" with a locale that groups by three (format_to: "
                   "fmt 9 has no format_to_n with a locale); snprintf: ") +
           (GroupedDecimal::SnprintfSameText()
                ? "\"%'d\" in the en_US.UTF-8 locale"
                : "plain \"%d\" (no en_US.UTF-8 locale here: no grouping)"),
       0});
  Workloads.Add<Hex32ZeroFilled>({"hex08", "%08X", "", 0});
  Workloads.Add<Hex64>({"hex64", "%lx, 1 to 16 digits",
                        "peers: \"%lX\" and \"{:X}\": the engine's digits are upper case", 0});
  Workloads.Add<NarrowString<String8>>({"a_8", "%a, 8 characters", "peers: \"%s\" and \"{}\"", 0});
  Workloads.Add<WideString<Ucs2String8, WideString8>>(
      {"s_8", "%s, 8 characters (UCS-2)", WidePeers, 0});
  Workloads.Add<WideString<Ucs2String200, WideString200>>(
      {"s_200", "%s, 200 characters (UCS-2)", WidePeers, 0});
  Workloads.Add<Guid>({"guid", "%g (GUID)",
                       "peers: the 11 fields with \"%08X-%04X-%04X-%02X%02X-%02X...\" "
                       "and \"{:08X}-{:04X}-...\"",
                       0});
  Workloads.Add<DriverSkipMessage>(
      {"driver_skip", "driver: \"TI PD : %S, skip update...\"", WidePeers, 0});
  Workloads.Add<DriverVersion>({"driver_version", "driver: \"%x\" with 0",
                                WidePeers + "; peers use \"%X\" and \"{:X}\"", 0});
  Workloads.Add<MixedLine>(
      {"mixed", "mixed: text, %u %u %a %08X %d", "peers: %s for %a, \"{}\" and \"{:08X}\"", 0});
  if (!Workloads.Same) {
    std::fprintf(stderr, "the implementations' texts differ: the comparison would be unfair\n");
    return 1;
  }
  if (Workloads.CountedCalls != 0) {
    return 0;
  }

  // The shipped image's operations, counted by image_operations through the PE loader's mapping
  // (GetDeviceInfo clears and fills the record; CheckVersion on a record holding "FileName").
  // Goals in instructions per call.
  const std::vector<CountedRow> ImageRows = {
      {"image/GetDeviceInfo", "image: GetDeviceInfo", 500},
      {"image/CheckVersion", "image: CheckVersion", 864},
      {"image/GetVersionInfo", "image: GetVersionInfo", 219}};
  BenchmarkTable Table(InstructionsFile);
  benchmark::RunSpecifiedBenchmarks(&Table);
  Table.Print(Workloads.Rows, ImageRows);
  benchmark::Shutdown();
  return 0;
}
