// The engine against the C library's snprintf and {fmt}'s format_to_n with a runtime format: the
// same workloads through all three in one run, then a table of times and ratios. Every format is
// handed over as a run-time C string, as the engine always gets it, and every peer writes into a
// bounded buffer and terminates its text, as the engine does. Before anything is timed, the three
// texts of every workload are compared, so that no row compares different work.
#include "bench/ratio_table.h"
#include "print/print.h"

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
  static size_t Fmt(char *Out, size_t Index) {
    return Terminate(
        Out, fmt::format_to_n(Out, kOutputChars - 1,
                              fmt::runtime(Opaque("Block {} of {}: {} at 0x{:08X}, status {}")),
                              (UINT32)Index, (UINT32)kSpread, Opaque("pd_firmware.bin"),
                              Values.Hex32[Index], Values.Decimal[Index]));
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

enum class Implementation { Ours, Snprintf, Fmt };

template <typename Workload, Implementation Which>
using OutputChar = std::conditional_t<Which == Implementation::Ours, typename Workload::OursChar,
                                      typename Workload::PeerChar>;

template <typename Workload, Implementation Which>
size_t Render(OutputChar<Workload, Which> *Out, size_t Index) {
  if constexpr (Which == Implementation::Ours) {
    return Workload::Ours(Out, Index);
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
void Measure(benchmark::State &State) {
  const SnprintfLocaleScope Locale(Which == Implementation::Snprintf ? Workload::SnprintfLocale()
                                                                     : (locale_t)0);
  OutputChar<Workload, Which> Out[kOutputChars];
  size_t Index = 0;
  for (auto _ : State) {
    benchmark::DoNotOptimize(Render<Workload, Which>(Out, Index));
    benchmark::ClobberMemory();
    Index = (Index + 1) % kSpread;
  }
}

template <typename Workload, Implementation Which>
std::string RenderedText(size_t Index) {
  const SnprintfLocaleScope Locale(Which == Implementation::Snprintf ? Workload::SnprintfLocale()
                                                                     : (locale_t)0);
  OutputChar<Workload, Which> Out[kOutputChars];
  Render<Workload, Which>(Out, Index);
  std::string Text;
  for (size_t Position = 0; Out[Position] != 0; ++Position) {
    Text.push_back((char)Out[Position]);
  }
  return Text;
}

// The three texts of every index of the spread; false, with the difference, when they differ.
template <typename Workload>
bool SameTexts(const char *Key) {
  for (size_t Index = 0; Index < kSpread; ++Index) {
    const std::string Ours = RenderedText<Workload, Implementation::Ours>(Index);
    const std::string Fmt = RenderedText<Workload, Implementation::Fmt>(Index);
    const std::string Snprintf = RenderedText<Workload, Implementation::Snprintf>(Index);
    const bool SnprintfDiffers = Workload::SnprintfSameText() && Snprintf != Ours;
    if (Ours != Fmt || SnprintfDiffers) {
      std::fprintf(stderr, "%s, value %zu: ours '%s', snprintf '%s', {fmt} '%s'\n", Key, Index,
                   Ours.c_str(), Snprintf.c_str(), Fmt.c_str());
      return false;
    }
  }
  return true;
}

template <typename Workload>
bool Register(std::vector<WorkloadRow> &Rows, WorkloadRow Row) {
  const std::string Key = Row.Key;
  benchmark::RegisterBenchmark((Key + "/ours").c_str(), Measure<Workload, Implementation::Ours>);
  benchmark::RegisterBenchmark((Key + "/snprintf").c_str(),
                               Measure<Workload, Implementation::Snprintf>);
  benchmark::RegisterBenchmark((Key + "/fmt").c_str(), Measure<Workload, Implementation::Fmt>);
  Rows.push_back(std::move(Row));
  return SameTexts<Workload>(Key.c_str());
}

void CopyPlainText(benchmark::State &State) {
  char Out[kOutputChars];
  for (auto _ : State) {
    std::memcpy(Out, Opaque(Text1024.Narrow), 1024);
    benchmark::ClobberMemory();
  }
}

} // namespace

int main(int argc, char **argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
    return 1;
  }

  const double Faster = 1 / 1.5; // every workload at least 1.5 times as fast as snprintf
  const std::string WidePeers = "UCS-2 format and output; peers: swprintf with %ls and {fmt}'s "
                                "wide format_to_n, on wchar_t text";
  std::vector<WorkloadRow> Rows;
  bool Same = true;
  Same &= Register<PlainShort>(Rows, {"plain_16", "plain text, 16 characters", "", Faster, 0});
  Same &= Register<PlainLong>(Rows, {"plain_1k", "plain text, 1,024 characters", "", Faster, 0});
  Same &= Register<Decimal>(Rows, {"d", "%d, 1 to 10 digits", "", Faster, 1});
  Same &= Register<GroupedDecimal>(
      Rows, {"grouped_d", "%,d, 1 to 10 digits",
             std::string("{fmt}: \"{:L}\" with a locale that groups by three (format_to: fmt 9 has "
                         "no format_to_n with a locale); snprintf: ") +
                 (GroupedDecimal::SnprintfSameText()
                      ? "\"%'d\" in the en_US.UTF-8 locale"
                      : "plain \"%d\" (no en_US.UTF-8 locale here: no grouping)"),
             Faster, 1});
  Same &= Register<Hex32ZeroFilled>(Rows, {"hex08", "%08X", "", Faster, 1});
  Same &= Register<Hex64>(Rows, {"hex64", "%lx, 1 to 16 digits",
                                 "peers: \"%lX\" and \"{:X}\": the engine's digits are upper case",
                                 Faster, 1});
  Same &= Register<NarrowString<String8>>(
      Rows, {"a_8", "%a, 8 characters", "peers: \"%s\" and \"{}\"", Faster, 0});
  Same &= Register<NarrowString<String200>>(
      Rows, {"a_200", "%a, 200 characters", "peers: \"%s\" and \"{}\"", Faster, 0});
  Same &= Register<WideString<Ucs2String8, WideString8>>(
      Rows, {"s_8", "%s, 8 characters (UCS-2)", WidePeers, Faster, 0});
  Same &= Register<WideString<Ucs2String200, WideString200>>(
      Rows, {"s_200", "%s, 200 characters (UCS-2)", WidePeers, Faster, 0});
  Same &= Register<Guid>(Rows, {"guid", "%g (GUID)",
                                "peers: the 11 fields with \"%08X-%04X-%04X-%02X%02X-%02X...\" "
                                "and \"{:08X}-{:04X}-...\"",
                                Faster, 0});
  Same &=
      Register<DriverName>(Rows, {"driver_name", "driver: \"FW Name : %S\"", WidePeers, Faster, 0});
  Same &= Register<DriverSkipMessage>(
      Rows, {"driver_skip", "driver: \"TI PD : %S, skip update...\"", WidePeers, Faster, 0});
  Same &= Register<DriverVersion>(Rows, {"driver_version", "driver: \"%x\" with 0",
                                         WidePeers + "; peers use \"%X\" and \"{:X}\"", Faster, 0});
  Same &= Register<MixedLine>(Rows, {"mixed", "mixed: text, %u %u %a %08X %d",
                                     "peers: %s for %a, \"{}\" and \"{:08X}\"", Faster, 1});
  benchmark::RegisterBenchmark("plain_1k/memcpy", CopyPlainText);
  if (!Same) {
    std::fprintf(stderr, "the implementations' texts differ: the comparison would be unfair\n");
    return 1;
  }

  RatioTableReporter Reporter;
  benchmark::RunSpecifiedBenchmarks(&Reporter);
  Reporter.PrintTable(Rows, {{"plain_1k", "plain text, 1,024 characters", 4.0}});
  benchmark::Shutdown();
  return 0;
}
