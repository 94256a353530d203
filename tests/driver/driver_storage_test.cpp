// What only the host build can see: the driver's module-level storage, and that the addresses it
// publishes and hands out are those of its own instances and texts.
#include "byte_checks.h"
#include "driver/driver_constants.h"
#include "driver/driver_entry.h"
#include "driver/driver_storage.h"
#include "driver/published_interfaces.h"
#include "fake_platform.h"

namespace {

// The tests compare only the address of this byte, so its value does not matter.
UINT8 ImageHandleToken;
EFI_HANDLE const kImageHandle = &ImageHandleToken;

class DriverStorage : public testing::Test {
protected:
  void SetUp() override {
    // The driver's variables outlive each test, so they are cleared first: a value left by an
    // earlier DriverEntry cannot then satisfy a check here.
    DriverImageHandle = nullptr;
    DriverSystemTable = nullptr;
    DriverBootServices = nullptr;
    DriverRuntimeServices = nullptr;
    // A failed assertion in SetUp keeps the test body from running, so the tests may rely on a
    // completed DriverEntry.
    ASSERT_EQ(EFI_SUCCESS, DriverEntry(kImageHandle, Platform.SystemTable()));
    // Only the list of names is emptied. The installed interfaces stay on record, so Installed
    // still finds them.
    Platform.Calls.clear();
  }
  FakePlatform Platform;
};

TEST_F(DriverStorage, DriverEntryKeepsTheHandleAndTheTables) {
  EXPECT_EQ(kImageHandle, DriverImageHandle);
  EXPECT_EQ(Platform.SystemTable(), DriverSystemTable);
  EXPECT_EQ(Platform.BootServices(), DriverBootServices);
  EXPECT_EQ(Platform.RuntimeServices(), DriverRuntimeServices);
}

TEST_F(DriverStorage, DriverEntryPublishesTheStaticInstances) {
  EXPECT_EQ(&UpdateProtocolInstance, Platform.Installed(PD_UPDATE_PROTOCOL_GUID));
  EXPECT_EQ(&VersionProtocolInstance, Platform.Installed(PD_VERSION_PROTOCOL_GUID));
}

TEST_F(DriverStorage, SetContextReplacesTheStoredValue) {
  auto *Update = (PD_UPDATE_PROTOCOL *)&UpdateProtocolInstance;
  UINT64 Context = 0x0123456789ABCDEFULL;
  EXPECT_EQ(EFI_SUCCESS, Update->SetContext(Update, &Context));
  EXPECT_EQ(0x0123456789ABCDEFULL, DriverContext);
  // The value was copied, not the pointer.
  Context = 1;
  EXPECT_EQ(0x0123456789ABCDEFULL, DriverContext);

  UINT64 Next = 0;
  EXPECT_EQ(EFI_SUCCESS, Update->SetContext(Update, &Next));
  EXPECT_EQ(0u, DriverContext);
  // All ones is, like the zero above, an ordinary value that must replace the previous one.
  Next = ~0ULL;
  EXPECT_EQ(EFI_SUCCESS, Update->SetContext(Update, &Next));
  EXPECT_EQ(~0ULL, DriverContext);
}

TEST_F(DriverStorage, GetVersionInfoWritesTheVersionTextBuffer) {
  auto *Version = (PD_VERSION_PROTOCOL *)&VersionProtocolInstance;
  // The fill makes bytes that the driver leaves alone recognizable afterwards.
  std::memset(VersionTextBuffer, kFill, sizeof(VersionTextBuffer));
  GuardedRecord Info(24);
  EXPECT_EQ(EFI_SUCCESS, Version->GetVersionInfo(Version, Info.As<PD_VERSION_INFO>()));
  // Both checks compare addresses, not characters, so an equal text stored elsewhere would fail.
  EXPECT_EQ(PD_FIRMWARE_NAME, Info.As<PD_VERSION_INFO>()->Name);
  EXPECT_EQ(VersionTextBuffer, Info.As<PD_VERSION_INFO>()->VersionText);

  std::vector<UINT8> Expected(sizeof(VersionTextBuffer), kFill);
  // One two-byte character '0' and its two-byte terminator take offsets 0 to 3; from offset 4 on,
  // the fill must survive.
  Put(Expected, 0, {'0', 0, 0, 0});
  const UINT8 *Buffer = (const UINT8 *)VersionTextBuffer;
  EXPECT_TRUE(SameBytes({Buffer, Buffer + sizeof(VersionTextBuffer)}, Expected));
  EXPECT_TRUE(Platform.Calls.empty());
}

} // namespace
