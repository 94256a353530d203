// The bounded DER reader: which encodings it reads and where each item lies, which it refuses, and
// that a refused read consumes nothing. Each input is an exact-size vector, so that a read past
// its end shows under the sanitizers.
#include "payload_authentication/der_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<UINT8>;

// Der holds one whole item and nothing after it, so HeaderSize + ContentSize must equal its
// length; the test expects the reader to be at its end after one read.
struct Decodable {
  std::string Name;
  Bytes Der;
  UINT8 Tag;
  UINTN HeaderSize;
  UINTN ContentSize;
};

// Only appends filler. The length bytes in Header are not adjusted, so the caller must keep them
// in step with ContentSize.
Bytes WithContents(Bytes Header, UINTN ContentSize) {
  Header.resize(Header.size() + ContentSize, 0x5A);
  return Header;
}

TEST(DerReader, ReadsEachLengthFormAndPlacesTheItem) {
  // The sizes sit on the edges between length forms: 127 is the largest that fits the short form,
  // and 128 is the first that needs 0x81. For 0x82 0x01 0x00 the length is 1 * 256 + 0 = 256,
  // after a header of 4 bytes, so Item.Size is 260.
  const std::vector<Decodable> Cases = {
      {"empty contents", {0x05, 0x00}, 0x05, 2, 0},
      {"short form, 127 bytes", WithContents({0x04, 0x7F}, 0x7F), 0x04, 2, 0x7F},
      {"one length byte, 128 bytes", WithContents({0x04, 0x81, 0x80}, 0x80), 0x04, 3, 0x80},
      {"one length byte, 255 bytes", WithContents({0x30, 0x81, 0xFF}, 0xFF), 0x30, 3, 0xFF},
      {"two length bytes", WithContents({0x30, 0x82, 0x01, 0x00}, 0x100), 0x30, 4, 0x100},
      {"three length bytes", WithContents({0xA0, 0x83, 0x01, 0x00, 0x00}, 0x10000), 0xA0, 5,
       0x10000},
  };
  for (const Decodable &Case : Cases) {
    DerReader Reader(Case.Der.data(), Case.Der.size());
    DerItem Item;
    ASSERT_TRUE(Reader.Read(&Item)) << Case.Name;
    EXPECT_EQ(Case.Tag, Item.Tag) << Case.Name;
    // Compares addresses, not bytes: the item points into the input, which must outlive it.
    EXPECT_EQ(Case.Der.data(), Item.Start) << Case.Name;
    EXPECT_EQ(Case.HeaderSize + Case.ContentSize, Item.Size) << Case.Name;
    EXPECT_EQ(Case.Der.data() + Case.HeaderSize, Item.Contents) << Case.Name;
    EXPECT_EQ(Case.ContentSize, Item.ContentSize) << Case.Name;
    EXPECT_TRUE(Reader.AtEnd()) << Case.Name;
  }
}

struct Refused {
  std::string Name;
  Bytes Der;
};

TEST(DerReader, RefusesWhatIsNotDistinguishedOrRunsPastItsContainer) {
  // Where the length form itself is at fault, as with 0x82 0x00 0x80, the 128 bytes of contents
  // are all there, so a missing bound check cannot be what refuses it. With 0xFFFFFFFF, adding the
  // 6 header bytes in 32 bits would wrap to 5, which is less than the 7 bytes given.
  const std::vector<Refused> Cases = {
      {"nothing", {}},
      {"a tag alone", {0x30}},
      {"contents one byte past the end", {0x04, 0x03, 0xAA, 0xBB}},
      {"contents past the end, largest short form", {0x04, 0x7F, 0x00}},
      {"length bytes missing", {0x30, 0x82, 0x01}},
      {"indefinite length", {0x30, 0x80, 0x00, 0x00}},
      {"five length bytes", {0x30, 0x85, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
      {"long form for a short length", {0x04, 0x81, 0x01, 0xAA}},
      {"leading zero length byte", WithContents({0x04, 0x82, 0x00, 0x80}, 0x80)},
      {"four length bytes, 4 GiB - 1", {0x30, 0x84, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}},
      {"high tag number form", {0x1F, 0x01, 0x00}},
      {"high tag number form, context", {0xBF, 0x01, 0x00}},
  };
  for (const Refused &Case : Cases) {
    DerReader Reader(Case.Der.data(), Case.Der.size());
    DerItem Item;
    EXPECT_FALSE(Reader.Read(&Item)) << Case.Name;
    // Nothing consumed: the same tag is still next.
    UINT8 Tag;
    // Empty input is the one case with no tag to peek at, and the only one already at its end.
    EXPECT_EQ(!Case.Der.empty(), Reader.PeekTag(&Tag)) << Case.Name;
    EXPECT_EQ(Case.Der.empty(), Reader.AtEnd()) << Case.Name;
  }
}

TEST(DerReader, ItemsFollowEachOtherAndTagsAreChecked) {
  const Bytes Der = {0x02, 0x01, 0x01, 0x04, 0x02, 0xAA, 0xBB, 0x05, 0x00};
  DerReader Reader(Der.data(), Der.size());
  DerItem Item;
  // The first item is an INTEGER, so this mismatch must leave it in place for the next read.
  EXPECT_FALSE(Reader.Read(DER_OCTET_STRING, &Item));
  ASSERT_TRUE(Reader.Read(DER_INTEGER, &Item));
  EXPECT_EQ(Der.data() + 2, Item.Contents);
  // Starts as true so that the call has to clear it.
  bool Present = true;
  ASSERT_TRUE(Reader.ReadOptional(DER_NULL, &Item, &Present));
  EXPECT_FALSE(Present);
  ASSERT_TRUE(Reader.ReadOptional(DER_OCTET_STRING, &Item, &Present));
  EXPECT_TRUE(Present);
  EXPECT_TRUE(Item.ContentsEqual(Der.data() + 5, 2));
  ASSERT_TRUE(Reader.Read(DER_NULL, &Item));
  EXPECT_TRUE(Reader.AtEnd());
  EXPECT_FALSE(Reader.Read(&Item));
  // At the end, a plain read fails but an optional one succeeds as absent.
  ASSERT_TRUE(Reader.ReadOptional(DER_NULL, &Item, &Present));
  EXPECT_FALSE(Present);
}

TEST(DerReader, OptionalItemThatDoesNotDecodeFails) {
  // The tag matches, but 5 bytes are announced and 1 remains. Present stays meaningful on failure:
  // the item was there but broken.
  const Bytes Der = {0xA1, 0x05, 0x00};
  DerReader Reader(Der.data(), Der.size());
  DerItem Item;
  bool Present = false;
  EXPECT_FALSE(Reader.ReadOptional(DerContextTag(1), &Item, &Present));
  EXPECT_TRUE(Present);
}

// An inner item is bounded by its container, not by the bytes that follow the container.
TEST(DerReader, EnteredContentsBoundTheItemsInside) {
  // The inner item wants 3 bytes and the container has only 0xAA left, though the whole buffer
  // would hold all 3.
  const Bytes Der = {0x30, 0x03, 0x04, 0x03, 0xAA, 0xBB, 0xCC};
  DerReader Outer(Der.data(), Der.size());
  DerReader Inner;
  ASSERT_TRUE(Outer.Enter(DER_SEQUENCE, &Inner));
  DerItem Item;
  EXPECT_FALSE(Inner.Read(&Item));
  EXPECT_FALSE(Outer.AtEnd());

  const Bytes Nested = {0x30, 0x04, 0x31, 0x02, 0x05, 0x00};
  DerReader Whole(Nested.data(), Nested.size());
  DerReader Sequence;
  DerReader Set;
  ASSERT_TRUE(Whole.Enter(DER_SEQUENCE, &Sequence));
  EXPECT_FALSE(Sequence.Enter(DER_SEQUENCE, &Set));
  ASSERT_TRUE(Sequence.Enter(DER_SET, &Set));
  ASSERT_TRUE(Set.Read(DER_NULL, &Item));
  // No call leaves a container: entering it already moved the parent past it.
  EXPECT_TRUE(Set.AtEnd());
  EXPECT_TRUE(Sequence.AtEnd());
  EXPECT_TRUE(Whole.AtEnd());
}

TEST(DerReader, ComparesContentsAndWholeEncodings) {
  // Three items with equal contents; only the third has another tag, which ContentsEqual ignores
  // and SameEncoding does not.
  const Bytes Der = {0x06, 0x02, 0x2A, 0x03, 0x06, 0x02, 0x2A, 0x03, 0x04, 0x02, 0x2A, 0x03};
  DerReader Reader(Der.data(), Der.size());
  DerItem First;
  DerItem Second;
  DerItem Third;
  ASSERT_TRUE(Reader.Read(&First) && Reader.Read(&Second) && Reader.Read(&Third));
  const UINT8 Oid[] = {0x2A, 0x03};
  EXPECT_TRUE(First.ContentsEqual(Oid, 2));
  EXPECT_FALSE(First.ContentsEqual(Oid, 1));
  EXPECT_TRUE(First.SameEncoding(Second));
  EXPECT_TRUE(Third.ContentsEqual(Oid, 2));
  EXPECT_FALSE(First.SameEncoding(Third));
}

} // namespace
