// GetImageInfo: the size query, every member of the descriptor, the optional package arguments;
// one image per controller that the flash service reports; and the operations that the device does
// not support.
#include "firmware_management_fixture.h"
#include "tests/support/guid_from_text.h"

#include <cstdio>

namespace {

constexpr UINTN kDescriptorSize = 120;
constexpr UINT8 kFill = 0xCC;

class ImageInfoTest : public FirmwareManagementTest {
protected:
  void SetUp() override {
    FirmwareManagementTest::SetUp();
    Boot();
    Interface = Fmp();
  }
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Interface = nullptr;
};

// Firmware tells the size query apart by exactly EFI_BUFFER_TOO_SMALL; nothing but the size is
// written.
TEST_F(ImageInfoTest, SizeQueryAnswersExactlyBufferTooSmallWithTheSize) {
  struct Query {
    bool WithBuffer;
    UINTN Size;
  };
  for (const Query &Case : {Query{false, 0}, Query{false, kDescriptorSize}, Query{false, 4096},
                            Query{true, 0}, Query{true, kDescriptorSize - 1}}) {
    SCOPED_TRACE(testing::Message()
                 << (Case.WithBuffer ? "buffer" : "no buffer") << ", size " << Case.Size);
    std::vector<UINT8> Buffer(kDescriptorSize, kFill);
    UINTN Size = Case.Size;
    UINT32 DescriptorVersion = 0xAAAAAAAA;
    UINT8 DescriptorCount = 0xAA;
    UINTN DescriptorSize = 0xAAAA;
    EXPECT_EQ(EFI_BUFFER_TOO_SMALL,
              Interface->GetImageInfo(
                  Interface, &Size,
                  Case.WithBuffer ? (EFI_FIRMWARE_IMAGE_DESCRIPTOR *)Buffer.data() : nullptr,
                  &DescriptorVersion, &DescriptorCount, &DescriptorSize, nullptr, nullptr));
    EXPECT_EQ(kDescriptorSize, Size);
    EXPECT_EQ(std::vector<UINT8>(kDescriptorSize, kFill), Buffer);
    EXPECT_EQ(0xAAAAAAAAu, DescriptorVersion);
    EXPECT_EQ(0xAAu, DescriptorCount);
    EXPECT_EQ(0xAAAAu, DescriptorSize);
  }
}

TEST_F(ImageInfoTest, FillsEveryMemberOfTheOneDescriptor) {
  std::vector<UINT8> Buffer(kDescriptorSize + 16, kFill);
  UINTN Size = Buffer.size();
  UINT32 DescriptorVersion = 0, PackageVersion = 0;
  UINT8 DescriptorCount = 0;
  UINTN DescriptorSize = 0;
  CHAR16 *PackageVersionName = (CHAR16 *)&Buffer; // anything but NULL
  ASSERT_EQ(EFI_SUCCESS, Interface->GetImageInfo(
                             Interface, &Size, (EFI_FIRMWARE_IMAGE_DESCRIPTOR *)Buffer.data(),
                             &DescriptorVersion, &DescriptorCount, &DescriptorSize, &PackageVersion,
                             &PackageVersionName));
  EXPECT_EQ(kDescriptorSize, Size);
  EXPECT_EQ(4u, DescriptorVersion);
  EXPECT_EQ(1u, DescriptorCount);
  EXPECT_EQ(kDescriptorSize, DescriptorSize);
  EXPECT_EQ(0xFFFFFFFFu, PackageVersion);
  EXPECT_EQ(nullptr, PackageVersionName);
  EXPECT_EQ(std::vector<UINT8>(16, kFill),
            std::vector<UINT8>(Buffer.begin() + kDescriptorSize, Buffer.end()));

  const auto &Descriptor = *(const EFI_FIRMWARE_IMAGE_DESCRIPTOR *)Buffer.data();
  EXPECT_EQ(1u, Descriptor.ImageIndex);
  EXPECT_EQ(std::vector<UINT8>(3, 0), std::vector<UINT8>(Buffer.begin() + 1, Buffer.begin() + 4));
  EXPECT_TRUE(
      EqualGuids(GuidFromText("F167CCFE-C7BB-434D-A593-8B1B81E24F08"), Descriptor.ImageTypeId));
  EXPECT_EQ(0x5449504446570001u, Descriptor.ImageId);
  EXPECT_EQ("TI PD firmware FileName", Narrow(Descriptor.ImageIdName));
  EXPECT_EQ(0x00010001u, Descriptor.Version);
  EXPECT_EQ("1.1", Narrow(Descriptor.VersionName));
  EXPECT_EQ(131072u, Descriptor.Size);
  // IMAGE_UPDATABLE, AUTHENTICATION_REQUIRED and IN_USE.
  EXPECT_EQ(0xDu, Descriptor.AttributesSupported);
  EXPECT_EQ(0xDu, Descriptor.AttributesSetting);
  EXPECT_EQ(0u, Descriptor.Compatibilities);
  EXPECT_EQ(0x00010001u, Descriptor.LowestSupportedImageVersion);
  EXPECT_EQ(0u, Descriptor.LastAttemptVersion);
  EXPECT_EQ(LAST_ATTEMPT_STATUS_SUCCESS, Descriptor.LastAttemptStatus);
  EXPECT_EQ(0u, Descriptor.HardwareInstance);
  EXPECT_EQ(nullptr, Descriptor.Dependencies);
  // The padding before HardwareInstance, after LastAttemptStatus.
  EXPECT_EQ(std::vector<UINT8>(4, 0),
            std::vector<UINT8>(Buffer.begin() + 100, Buffer.begin() + 104));
}

// Firmware passes NULL for the package arguments; the rest of the call is the same.
TEST_F(ImageInfoTest, AcceptsNullPackageArguments) {
  EFI_FIRMWARE_IMAGE_DESCRIPTOR WithPackage, WithoutPackage;
  std::memset(&WithPackage, kFill, sizeof(WithPackage));
  std::memset(&WithoutPackage, kFill, sizeof(WithoutPackage));
  UINTN Size = sizeof(WithPackage);
  UINT32 DescriptorVersion = 0, PackageVersion = 0;
  UINT8 DescriptorCount = 0;
  UINTN DescriptorSize = 0;
  CHAR16 *PackageVersionName = nullptr;
  ASSERT_EQ(EFI_SUCCESS, Interface->GetImageInfo(Interface, &Size, &WithPackage, &DescriptorVersion,
                                                 &DescriptorCount, &DescriptorSize, &PackageVersion,
                                                 &PackageVersionName));
  for (int Nulls = 1; Nulls <= 3; ++Nulls) {
    SCOPED_TRACE(testing::Message() << "NULL arguments (1 version, 2 name): " << Nulls);
    EXPECT_EQ(EFI_SUCCESS,
              Interface->GetImageInfo(Interface, &Size, &WithoutPackage, &DescriptorVersion,
                                      &DescriptorCount, &DescriptorSize,
                                      (Nulls & 1) ? nullptr : &PackageVersion,
                                      (Nulls & 2) ? nullptr : &PackageVersionName));
    EXPECT_EQ(0, std::memcmp(&WithPackage, &WithoutPackage, sizeof(WithPackage)));
  }
}

TEST_F(ImageInfoTest, RefusesMissingRequiredArguments) {
  EFI_FIRMWARE_IMAGE_DESCRIPTOR Descriptor;
  UINTN Size = sizeof(Descriptor);
  UINT32 DescriptorVersion = 0;
  UINT8 DescriptorCount = 0;
  UINTN DescriptorSize = 0;
  EXPECT_EQ(EFI_INVALID_PARAMETER,
            Interface->GetImageInfo(Interface, nullptr, &Descriptor, &DescriptorVersion,
                                    &DescriptorCount, &DescriptorSize, nullptr, nullptr));
  EXPECT_EQ(EFI_INVALID_PARAMETER,
            Interface->GetImageInfo(Interface, &Size, &Descriptor, nullptr, &DescriptorCount,
                                    &DescriptorSize, nullptr, nullptr));
  EXPECT_EQ(EFI_INVALID_PARAMETER,
            Interface->GetImageInfo(Interface, &Size, &Descriptor, &DescriptorVersion, nullptr,
                                    &DescriptorSize, nullptr, nullptr));
  EXPECT_EQ(EFI_INVALID_PARAMETER,
            Interface->GetImageInfo(Interface, &Size, &Descriptor, &DescriptorVersion,
                                    &DescriptorCount, nullptr, nullptr, nullptr));
}

TEST_F(ImageInfoTest, GetImageAndThePackageOperationsAreUnsupported) {
  UINT8 Image[16];
  std::memset(Image, kFill, sizeof(Image));
  UINTN ImageSize = sizeof(Image);
  EXPECT_EQ(EFI_UNSUPPORTED, Interface->GetImage(Interface, 1, Image, &ImageSize));
  EXPECT_EQ(sizeof(Image), ImageSize);
  EXPECT_EQ(std::vector<UINT8>(16, kFill), std::vector<UINT8>(Image, Image + 16));

  UINT32 PackageVersion = 7, NameMaxLength = 7;
  CHAR16 *PackageVersionName = nullptr;
  UINT64 Supported = 7, Setting = 7;
  EXPECT_EQ(EFI_UNSUPPORTED,
            Interface->GetPackageInfo(Interface, &PackageVersion, &PackageVersionName,
                                      &NameMaxLength, &Supported, &Setting));
  EXPECT_EQ(7u, PackageVersion);
  EXPECT_EQ(7u, NameMaxLength);
  EXPECT_EQ(7u, Supported);
  EXPECT_EQ(7u, Setting);
  EXPECT_EQ(nullptr, PackageVersionName);
  const std::vector<UINT8> Payload = FakeSignedPayload(0x00020000);
  EXPECT_EQ(EFI_UNSUPPORTED,
            Interface->SetPackageInfo(Interface, Payload.data(), Payload.size(), nullptr, 2, u"2"));
  EXPECT_EQ(0u, FakeAuthentication.Count);
  EXPECT_EQ(nullptr, StoredState());
}

// --- One image per controller ------------------------------------------------------------------

// The platforms a driver may start on, and the images it then describes.
struct ControllersCase {
  const char *Name;
  bool SecondController;       // the fake service answers for Target 1
  UINT64 Revision;             // of the flash service
  EFI_STATUS SecondReadResult; // what reading the second controller answers
  UINTN Images;                // descriptors expected
};

class ImageCountTest : public FirmwareManagementTest,
                       public testing::WithParamInterface<ControllersCase> {
protected:
  void SetUp() override {
    FirmwareManagementTest::SetUp();
    const ControllersCase &Case = GetParam();
    Flash.Revision = Case.Revision;
    SecondFlash.ReadRunningImageResult = Case.SecondReadResult;
    // The second controller runs its own image with a version of its own.
    SecondFlash.Run(std::vector<UINT8>(0x20000, 0x5A), 0x00020003);
    TwoControllers = Case.SecondController;
    Reset();
    Interface = Fmp();
  }
  EFI_FIRMWARE_MANAGEMENT_PROTOCOL *Interface = nullptr;
};

void PrintTo(const ControllersCase &Case, std::ostream *Out) {
  *Out << Case.Name;
}

const ControllersCase kControllers[] = {
    {"one controller", false, PD_FLASH_PROTOCOL_REVISION, EFI_SUCCESS, 1},
    {"two controllers", true, PD_FLASH_PROTOCOL_REVISION, EFI_SUCCESS, 2},
    // A controller that cannot be read is there all the same; its version is the recorded one.
    {"two controllers, the second unreadable", true, PD_FLASH_PROTOCOL_REVISION, EFI_DEVICE_ERROR,
     2},
    // A service of revision 0 reports no controller: today's one image.
    {"two controllers behind a service that reports nothing", true, 0, EFI_SUCCESS, 1},
};

// The size query asks room for every descriptor; a buffer of one descriptor is too small for two.
TEST_P(ImageCountTest, TheSizeQueryCountsEveryImage) {
  const ControllersCase &Case = GetParam();
  const UINTN Needed = Case.Images * kDescriptorSize;
  std::vector<UINTN> Sizes = {0, Needed - 1};
  if (Case.Images > 1) {
    Sizes.push_back(kDescriptorSize);
  }
  for (const UINTN Given : Sizes) {
    SCOPED_TRACE(testing::Message() << "size " << Given);
    std::vector<UINT8> Buffer(Needed, kFill);
    UINTN Size = Given;
    UINT32 DescriptorVersion = 0;
    UINT8 DescriptorCount = 0xAA;
    UINTN DescriptorSize = 0;
    const EFI_STATUS Status = Interface->GetImageInfo(
        Interface, &Size, (EFI_FIRMWARE_IMAGE_DESCRIPTOR *)Buffer.data(), &DescriptorVersion,
        &DescriptorCount, &DescriptorSize, nullptr, nullptr);
    EXPECT_EQ(EFI_BUFFER_TOO_SMALL, Status);
    EXPECT_EQ(Needed, Size);
    EXPECT_EQ(0xAAu, DescriptorCount);
    EXPECT_EQ(std::vector<UINT8>(Needed, kFill), Buffer);
  }
}

// Image 1 is today's whatever the platform; image 2, the second controller's, has its own index,
// type, ImageId, name and version, and nothing written past the descriptors.
TEST_P(ImageCountTest, DescribesOneImagePerController) {
  const ControllersCase &Case = GetParam();
  const UINTN Needed = Case.Images * kDescriptorSize;
  std::vector<UINT8> Buffer(2 * kDescriptorSize + 16, kFill);
  UINTN Size = Buffer.size();
  UINT32 DescriptorVersion = 0;
  UINT8 DescriptorCount = 0;
  UINTN DescriptorSize = 0;
  ASSERT_EQ(EFI_SUCCESS, Interface->GetImageInfo(Interface, &Size,
                                                 (EFI_FIRMWARE_IMAGE_DESCRIPTOR *)Buffer.data(),
                                                 &DescriptorVersion, &DescriptorCount,
                                                 &DescriptorSize, nullptr, nullptr));
  EXPECT_EQ(Needed, Size);
  EXPECT_EQ(Case.Images, DescriptorCount);
  EXPECT_EQ(kDescriptorSize, DescriptorSize);
  EXPECT_EQ(std::vector<UINT8>(Buffer.size() - Needed, kFill),
            std::vector<UINT8>(Buffer.begin() + Needed, Buffer.end()));

  const auto *Descriptors = (const EFI_FIRMWARE_IMAGE_DESCRIPTOR *)Buffer.data();
  const EFI_FIRMWARE_IMAGE_DESCRIPTOR &First = Descriptors[0];
  EXPECT_EQ(1u, First.ImageIndex);
  EXPECT_TRUE(EqualGuids(GuidFromText("F167CCFE-C7BB-434D-A593-8B1B81E24F08"), First.ImageTypeId));
  EXPECT_EQ(0x5449504446570001u, First.ImageId);
  EXPECT_EQ("TI PD firmware FileName", Narrow(First.ImageIdName));
  EXPECT_EQ(0x00010001u, First.Version);
  EXPECT_EQ(0x00010001u, First.LowestSupportedImageVersion);
  if (Case.Images == 1) {
    return;
  }
  const EFI_FIRMWARE_IMAGE_DESCRIPTOR &Second = Descriptors[1];
  EXPECT_EQ(2u, Second.ImageIndex);
  EXPECT_TRUE(EqualGuids(GuidFromText("326D6859-FF84-4E95-8782-49D74287DDA6"), Second.ImageTypeId));
  EXPECT_EQ(0x5449504446570002u, Second.ImageId);
  EXPECT_EQ("TI PD firmware FileName, controller 2", Narrow(Second.ImageIdName));
  const UINT32 SecondVersion = EfiIsError(Case.SecondReadResult) ? 0x00010001u : 0x00020003u;
  EXPECT_EQ(SecondVersion, Second.Version);
  EXPECT_EQ(SecondVersion == 0x00010001u ? "1.1" : "2.3", Narrow(Second.VersionName));
  EXPECT_EQ("1.1", Narrow(First.VersionName)) << "each image names its own version";
  EXPECT_EQ(SecondVersion, Second.LowestSupportedImageVersion);
  EXPECT_EQ(131072u, Second.Size);
  EXPECT_EQ(0xDu, Second.AttributesSupported);
  EXPECT_EQ(0xDu, Second.AttributesSetting);
  EXPECT_EQ(0u, Second.LastAttemptVersion);
  EXPECT_EQ(LAST_ATTEMPT_STATUS_SUCCESS, Second.LastAttemptStatus);
  EXPECT_EQ(0u, Second.HardwareInstance);
  EXPECT_EQ(nullptr, Second.Dependencies);
  EXPECT_EQ(std::vector<UINT8>(3, 0), std::vector<UINT8>(Buffer.begin() + kDescriptorSize + 1,
                                                         Buffer.begin() + kDescriptorSize + 4));
}

INSTANTIATE_TEST_SUITE_P(Platforms, ImageCountTest, testing::ValuesIn(kControllers));

} // namespace
