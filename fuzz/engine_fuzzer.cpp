// Fuzz target of the formatting engine. Each input (laid out as engine_input.h describes) is run
// through FormatEngine several times, and every run must keep the engine's contract:
// - no store outside Buffer[0 .. MaxChars): the buffer ends at a page that faults, and canary
//   bytes before it and after the terminator must stay;
// - a rejected call returns 0 and writes nothing;
// - a writing call returns at most MaxChars - 1 and stores the terminator right after the text;
// - the same call gives the same result and the same bytes again;
// - caller bits other than the three have no effect;
// - the writing result is the count cut to MaxChars - 1, for every input: the count stops at
//   the largest UINTN instead of wrapping, so it is never below the text's length;
// - a cut text is the start of the whole one;
// - 1-byte output is the low byte of each character of 2-byte output.
// Widths and precisions near 2^63 come from the number vocabulary; the fuzzer's -timeout catches
// any call that does not finish at once.
#include "fuzz/engine_input.h"
#include "fuzz/guarded_output.h"
#include "print/format_engine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace engine_input;

namespace {

constexpr UINT8 kFirstCanary = 0xA5;
constexpr UINT8 kSecondCanary = 0x5A;
// What is placed for a capacity above the limit: the engine must reject the call and touch none
// of it.
constexpr UINTN kPlacedForRejectedCapacity = 64;

// Exactly sized heap copies of texts, records and slots: AddressSanitizer reports any read
// beyond them.
template <typename Element>
std::unique_ptr<Element[]> ExactCopy(const Element *Data, size_t Count) {
  std::unique_ptr<Element[]> Copy(new Element[Count]);
  if (Count != 0) {
    std::memcpy(Copy.get(), Data, Count * sizeof(Element));
  }
  return Copy;
}

// The arguments of one input. Every pointer slot points at a terminated text or a 16-byte record
// owned here, as the engine's callers must guarantee.
class ArgumentStore {
public:
  explicit ArgumentStore(const std::vector<SlotValue> &Values) {
    std::vector<UINT64> Slots;
    for (const SlotValue &Value : Values) {
      Slots.push_back(SlotOf(Value));
    }
    Slots_ = ExactCopy(Slots.data(), Slots.size());
  }
  const UINT64 *Slots() const { return Slots_.get(); }

private:
  UINT64 SlotOf(const SlotValue &Value) {
    if (Value.Kind == SlotKind::Number || Value.Kind == SlotKind::WidthOrPrecision) {
      return Value.Number;
    }
    if (Value.Null) {
      return 0;
    }
    switch (Value.Kind) {
    case SlotKind::NarrowText:
      Narrow_.push_back(ExactCopy(Value.Narrow.c_str(), Value.Narrow.size() + 1));
      return (UINT64)(UINTN)Narrow_.back().get();
    case SlotKind::WideText:
      Wide_.push_back(ExactCopy(Value.Wide.c_str(), Value.Wide.size() + 1));
      return (UINT64)(UINTN)Wide_.back().get();
    default:
      Narrow_.push_back(ExactCopy((const char *)Value.Record.data(), Value.Record.size()));
      return (UINT64)(UINTN)Narrow_.back().get();
    }
  }

  std::vector<std::unique_ptr<char[]>> Narrow_;
  std::vector<std::unique_ptr<char16_t[]>> Wide_;
  std::unique_ptr<UINT64[]> Slots_;
};

// The format in the width the input asks for, with its terminator and nothing after it.
class FormatStore {
public:
  explicit FormatStore(const EngineInput &Input) {
    if (Input.Options & kUcs2Format) {
      Wide_ = ExactCopy(Input.Format.c_str(), Input.Format.size() + 1);
      return;
    }
    std::vector<char> Narrow(Input.Format.begin(), Input.Format.end());
    Narrow.push_back(0);
    Narrow_ = ExactCopy(Narrow.data(), Narrow.size());
  }
  const VOID *Text() const { return Wide_ ? (const VOID *)Wide_.get() : Narrow_.get(); }

private:
  std::unique_ptr<char[]> Narrow_;
  std::unique_ptr<char16_t[]> Wide_;
};

// An upper bound of the output's length: every field is at most its width, its precision and its
// text, and each width or precision comes from one "*" slot or one digit run of the format. Below
// 2^64 the engine's 64-bit count cannot have reached the largest UINTN, where it stops, so it is
// the exact length; above, it may be that ceiling, a lower bound of the length and no more.
bool CountIsExact(const EngineInput &Input) {
  unsigned __int128 Bound = 64 * ((unsigned __int128)Input.Format.size() + 1);
  for (const SlotValue &Slot : Input.Slots) {
    Bound += Slot.Narrow.size() + Slot.Wide.size();
    if (Slot.Kind == SlotKind::WidthOrPrecision) {
      Bound += Slot.Number;
    }
  }
  UINT64 Run = 0;
  for (char16_t Character : Input.Format) {
    if (Character >= '0' && Character <= '9') {
      Run = Run * 10 + (Character - '0');
    } else {
      Bound += Run;
      Run = 0;
    }
  }
  Bound += Run;
  return Bound >> 64 == 0;
}

void Describe(const EngineInput &Input) {
  std::fprintf(stderr, "options 0x%02X, stray flags 0x%llX, MaxChars %llu\nformat: \"",
               Input.Options, Input.StrayFlags, Input.MaxChars);
  for (char16_t Character : Input.Format) {
    if (Character >= 0x20 && Character < 0x7F && Character != '\\') {
      std::fputc(Character, stderr);
    } else {
      std::fprintf(stderr, "\\x{%X}", (unsigned)Character);
    }
  }
  std::fprintf(stderr, "\"\n");
  for (const SlotValue &Slot : Input.Slots) {
    switch (Slot.Kind) {
    case SlotKind::Number:
    case SlotKind::WidthOrPrecision:
      std::fprintf(stderr, "  number 0x%llX\n", Slot.Number);
      break;
    case SlotKind::NarrowText:
    case SlotKind::WideText:
      std::fprintf(stderr, "  text of %zu characters%s\n", Slot.Narrow.size() + Slot.Wide.size(),
                   Slot.Null ? " (NULL)" : "");
      break;
    default:
      std::fprintf(stderr, "  record%s\n", Slot.Null ? " (NULL)" : "");
      break;
    }
  }
}

class EngineCheck {
public:
  explicit EngineCheck(const EngineInput &Input)
      : Input_(Input), Arguments_(Input.Slots), Format_(Input) {}

  void Run(GuardedOutput &Output) {
    const bool NullBuffer = (Input_.Options & kNullBuffer) != 0;
    const bool NullFormat = (Input_.Options & kNullFormat) != 0;
    const UINTN MaxChars = Input_.MaxChars;
    const bool WithinLimit = MaxChars <= FORMAT_MAX_LENGTH;
    const bool Accepted = !NullBuffer && !NullFormat && MaxChars != 0 && WithinLimit;
    const UINTN Widths = ((Input_.Options & kUcs2Output) ? FMT_UCS2_OUTPUT : 0) |
                         ((Input_.Options & kUcs2Format) ? FMT_UCS2_FORMAT : 0);
    const UINTN CharSize = (Widths & FMT_UCS2_OUTPUT) ? 2 : 1;
    const size_t PlacedBytes = (WithinLimit ? MaxChars : kPlacedForRejectedCapacity) * CharSize;
    const size_t Slack = (Input_.Options & kOddBuffer) ? 1 : 0;
    const VOID *Format = NullFormat ? nullptr : Format_.Text();

    // Writing, twice, with different canaries and with the stray bits the first time only.
    std::vector<UINT8> Stored[2];
    UINTN Written[2];
    for (int Pass = 0; Pass < 2; ++Pass) {
      UINT8 *Buffer = Output.Place(PlacedBytes, Slack, Pass == 0 ? kFirstCanary : kSecondCanary);
      const UINTN Flags = Widths | (Pass == 0 ? Input_.StrayFlags : 0);
      Written[Pass] =
          FormatEngine(NullBuffer ? nullptr : Buffer, MaxChars, Flags, Format, Arguments_.Slots());
      if (!Accepted) {
        Require(Written[Pass] == 0, "a rejected writing call returned a count");
        Require(Output.UntouchedFrom(0), "a rejected writing call stored something");
        continue;
      }
      Require(Written[Pass] <= MaxChars - 1, "a writing call returned more than MaxChars - 1");
      const size_t TextBytes = Written[Pass] * CharSize;
      for (size_t Byte = 0; Byte < CharSize; ++Byte) {
        Require(Buffer[TextBytes + Byte] == 0, "no terminator right after the text");
      }
      Require(Output.UntouchedFrom(TextBytes + CharSize),
              "a store before the buffer or after the terminator");
      Stored[Pass].assign(Buffer, Buffer + TextBytes);
    }
    Require(Written[0] == Written[1] && Stored[0] == Stored[1],
            "the same call gave another result (caller bits other than the three, or state)");

    // Counting: without a buffer, and with the caller's buffer, which must stay untouched.
    const UINTN Counted =
        FormatEngine(nullptr, 0, Widths | FMT_COUNT_ONLY, Format, Arguments_.Slots());
    Require(!NullFormat || Counted == 0, "a count-only call without a format returned a count");
    UINT8 *Buffer = Output.Place(PlacedBytes, Slack, kFirstCanary);
    const UINTN CountedInBuffer =
        FormatEngine(NullBuffer ? nullptr : Buffer, MaxChars,
                     Widths | FMT_COUNT_ONLY | Input_.StrayFlags, Format, Arguments_.Slots());
    Require(Output.UntouchedFrom(0), "a count-only call stored something");
    const bool CountRejected = NullFormat || !WithinLimit || MaxChars == 1;
    Require(CountedInBuffer == (CountRejected ? 0 : Counted),
            "counting with a capacity gave another count than counting without one");

    if (!Accepted) {
      return;
    }
    const UINTN Expected = Counted < MaxChars - 1 ? Counted : MaxChars - 1;
    Require(Written[0] == Expected, "the writing result is not the count cut to MaxChars - 1");
    if (!CountIsExact(Input_) || Counted >= FORMAT_MAX_LENGTH) {
      return;
    }
    // The whole text, in both output widths.
    const std::vector<UINT8> Whole =
        Written[0] == Counted ? Stored[0] : WriteWhole(Widths, Format, Counted);
    Require(std::equal(Stored[0].begin(), Stored[0].end(), Whole.begin()),
            "a cut text is not the start of the whole text");
    const std::vector<UINT8> Other = WriteWhole(Widths ^ FMT_UCS2_OUTPUT, Format, Counted);
    const std::vector<UINT8> &Narrow = CharSize == 1 ? Whole : Other;
    const std::vector<UINT8> &Wide = CharSize == 1 ? Other : Whole;
    for (UINTN Index = 0; Index < Counted; ++Index) {
      Require(Narrow[Index] == Wide[2 * Index],
              "1-byte output is not the low byte of each character of 2-byte output");
    }
  }

private:
  // A writing call into an exactly sized heap buffer that holds the whole text: Count characters
  // and the terminator. Returns the text without the terminator.
  std::vector<UINT8> WriteWhole(UINTN Widths, const VOID *Format, UINTN Count) {
    const UINTN CharSize = (Widths & FMT_UCS2_OUTPUT) ? 2 : 1;
    const size_t Bytes = (Count + 1) * CharSize;
    std::unique_ptr<UINT8[]> Buffer(new UINT8[Bytes]);
    std::memset(Buffer.get(), kFirstCanary, Bytes);
    const UINTN Result = FormatEngine(Buffer.get(), Count + 1, Widths, Format, Arguments_.Slots());
    Require(Result == Count,
            "a buffer that holds the whole text got a result other than the count");
    for (size_t Byte = Count * CharSize; Byte < Bytes; ++Byte) {
      Require(Buffer[Byte] == 0, "no terminator right after the whole text");
    }
    return std::vector<UINT8>(Buffer.get(), Buffer.get() + Count * CharSize);
  }

  void Require(bool Holds, const char *What) const {
    if (Holds) {
      return;
    }
    std::fprintf(stderr, "engine contract broken: %s\n", What);
    Describe(Input_);
    std::abort();
  }

  const EngineInput &Input_;
  ArgumentStore Arguments_;
  FormatStore Format_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const UINT8 *Data, size_t Size) {
  // Two bytes per character at the largest capacity, and an odd start.
  static GuardedOutput Output(2 * FORMAT_MAX_LENGTH);
  const EngineInput Input = DecodeEngineInput(Data, Size);
  EngineCheck(Input).Run(Output);
  return 0;
}
