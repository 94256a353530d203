// The grammar that the engine and the fuzzer share: the engine consumes exactly the slots that it
// names, and the fuzzing dictionary holds every character it knows.
#include "print/format_grammar.h"

#include "engine_harness.h"

#include <fstream>
#include <set>
#include <sstream>

namespace {

// Every character below 128 that the grammar gives a meaning of its own after "%".
std::vector<char> KnownCharacters() {
  std::vector<char> Known;
  for (UINTN Character = 1; Character < 128; ++Character) {
    if (FormatCharacterClassOf(Character) != FormatCharacterClass::Itself) {
      Known.push_back((char)Character);
    }
  }
  return Known;
}

// The tokens of a libFuzzer dictionary: quoted texts with \xHH and \\ escapes, one a line.
std::set<std::string> DictionaryTokens(const std::string &Path) {
  std::ifstream File(Path);
  EXPECT_TRUE(File.good()) << Path;
  std::set<std::string> Tokens;
  std::string Line;
  while (std::getline(File, Line)) {
    const size_t Open = Line.find('"');
    const size_t Close = Line.rfind('"');
    if (Line.empty() || Line[0] == '#' || Open == std::string::npos || Close <= Open) {
      continue;
    }
    std::string Token;
    for (size_t Index = Open + 1; Index < Close; ++Index) {
      if (Line[Index] == '\\' && Line[Index + 1] == 'x') {
        Token.push_back((char)std::stoi(Line.substr(Index + 2, 2), nullptr, 16));
        Index += 3;
      } else if (Line[Index] == '\\') {
        Token.push_back(Line[++Index]);
      } else {
        Token.push_back(Line[Index]);
      }
    }
    Tokens.insert(Token);
  }
  return Tokens;
}

} // namespace

TEST(FormatGrammar, ClassesOfTheDirectiveAndConversionCharacters) {
  EXPECT_EQ(FormatCharacterClassOf('0'), FormatCharacterClass::Digit);
  EXPECT_EQ(FormatCharacterClassOf('9'), FormatCharacterClass::Digit);
  EXPECT_EQ(FormatCharacterClassOf('L'), FormatCharacterClass::SixtyFourBits);
  EXPECT_EQ(FormatCharacterClassOf('X'), FormatCharacterClass::Number);
  EXPECT_EQ(FormatCharacterClassOf('S'), FormatCharacterClass::WideString);
  EXPECT_EQ(FormatCharacterClassOf(0), FormatCharacterClass::FormatEnd);
  EXPECT_EQ(FormatCharacterClassOf('%'), FormatCharacterClass::Itself);
  EXPECT_EQ(FormatCharacterClassOf('D'), FormatCharacterClass::Itself);
  // A wide character is never a directive character, even when its low byte is one.
  EXPECT_EQ(FormatCharacterClassOf(0x100 | 'd'), FormatCharacterClass::Itself);
  EXPECT_EQ(FormatCharacterClassOf(0xFF00 | '5'), FormatCharacterClass::Itself);
  for (UINTN Character = 0; Character < 128; ++Character) {
    EXPECT_EQ(FormatCharacterClassOf(Character), ClassifyFormatCharacter(Character)) << Character;
  }
}

// After "%" and each character, "%a" (or "9a" after a directive character, so that a "." does not
// cut the text) prints the text of the slot that follows the character's own slots, if any. A
// character whose conversion consumes more or fewer slots than the grammar says makes "a" read a
// NULL slot instead.
TEST(FormatGrammar, TheEngineConsumesTheSlotsThatTheGrammarNames) {
  const char Marker[] = "MARK";
  std::vector<UINTN> Characters;
  for (UINTN Character = 1; Character < 128; ++Character) {
    Characters.push_back(Character);
  }
  Characters.push_back(0x263A); // a wide character prints itself and consumes nothing
  for (UINTN Character : Characters) {
    SCOPED_TRACE(Character);
    const FormatCharacterClass Class = FormatCharacterClassOf(Character);
    std::u16string Format = u"%";
    Format.push_back((char16_t)Character);
    Format += IsDirectiveCharacter(Class) ? u"9a" : u"%a";
    std::vector<UINT64> Slots;
    if (ArgumentKindOf(Class) != ArgumentKind::None) {
      Slots.push_back(0); // a zero number or a NULL pointer: every kind prints something
    }
    Slots.push_back(Slot(Marker));
    Slots.push_back(0);
    const Rendering Out = RenderRaw(FMT_UCS2_FORMAT, 256, Format.c_str(), Slots);
    const std::string Text((const char *)Out.Buffer.data(), Out.Result);
    EXPECT_NE(Text.find("MARK"), std::string::npos) << Text;
  }
}

TEST(FormatGrammar, FuzzingDictionaryHoldsEveryDirectiveAndConversionCharacter) {
  const std::set<std::string> Tokens = DictionaryTokens(PD_SOURCE_DIR "/fuzz/engine.dict");
  for (char Character : KnownCharacters()) {
    EXPECT_TRUE(Tokens.count(std::string("%") + Character))
        << "fuzz/engine.dict has no token \"%" << Character << "\" (character " << (int)Character
        << ")";
  }
}
