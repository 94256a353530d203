/*
 * Turns the collected Secure Boot results into report lines and one overall answer.
 * ReportSecureBoot prints the state, then passes the images that the run settings name to
 * ReportRefusal, whose statements go through Verdict. With a tally they are counted as checks,
 * without one they are only printed; either way the result travels back as a bool.
 */
#include "tools/demo_framework/secure_boot_report.h"

namespace {

template <typename... Arguments>
bool Verdict(CheckTally *Tally, bool Passed, const CHAR16 *Format, Arguments... Values) {
  if (Tally != nullptr) {
    return Check(*Tally, Passed, Format, Values...);
  }
  Report(u"  ");
  Report(Format, Values...);
  // The text states the wanted outcome, so a failure has to be marked as its opposite.
  Report(Passed ? u"\n" : u": NOT as it must be\n");
  return Passed;
}

bool ReportRefusal(CheckTally *Tally, const CHAR16 *What, const CHAR16 *Path,
                   const RefusedImageLoad &Load) {
  // Without the file there was no image to load, so this gives one failed verdict and the other
  // fields are not looked at.
  if (EfiIsError(Load.ReadStatus)) {
    return Verdict(Tally, false, u"%s %s: not read from the boot volume: %r", What, Path,
                   Load.ReadStatus);
  }
  bool Refused;
  // The three branches ask the same question and differ in the calls they name, since StartStatus
  // and UnloadStatus mean something only when those calls were made.
  if (Load.HandleReturned && EfiIsError(Load.StartStatus)) {
    Refused = Verdict(Tally, WasRefused(Load),
                      u"%s (%,lu bytes) refused: LoadImage %r with an image handle, "
                      u"StartImage %r, UnloadImage %r",
                      What, Load.FileSize, Load.LoadStatus, Load.StartStatus, Load.UnloadStatus);
  } else if (Load.HandleReturned) {
    // Started: it stays loaded, and nothing was unloaded.
    Refused = Verdict(Tally, WasRefused(Load),
                      u"%s (%,lu bytes) refused: LoadImage %r with an image handle, "
                      u"StartImage %r, the image runs",
                      What, Load.FileSize, Load.LoadStatus, Load.StartStatus);
  } else {
    Refused =
        Verdict(Tally, WasRefused(Load), u"%s (%,lu bytes) refused: LoadImage %r, no image handle",
                What, Load.FileSize, Load.LoadStatus);
  }
  // Evaluated before the two results are joined, so the handle counts are reported even when the
  // refusal failed.
  const bool Nothing =
      Verdict(Tally, InstalledNoInterface(Load),
              u"%s installed no interface: PD_UPDATE_PROTOCOL on %lu handles "
              u"before and %lu after, PD_VERSION_PROTOCOL on %lu and %lu",
              What, Load.Before.Update, Load.After.Update, Load.Before.Version, Load.After.Version);
  return Refused && Nothing;
}

} // namespace

bool ReportSecureBoot(const FrameworkRun &Run, CheckTally *Tally) {
  const SecureBootState &State = Run.SecureBoot;
  Report(u"Secure Boot     %s by this firmware: SecureBoot variable %r, %lu byte, value %u\n",
         State.Enforced ? u"enforced" : u"not enforced", State.VariableStatus, State.Size,
         State.Value);
  bool AsExpected = true;
  if (Run.Settings.SecureBootRequired) {
    AsExpected = Verdict(Tally, State.Enforced, u"Secure Boot enforced, as the run requires");
  }
  // Without enforcement an unsigned image may load normally, so no refusal is judged.
  if (!State.Enforced) {
    Report(u"Secure Boot     enforcement not checked on this firmware: no unsigned, tampered or "
           u"revoked driver image tried\n");
    // A run whose driver must be refused has checked nothing.
    return AsExpected && !Run.Settings.DriverRevoked;
  }
  if (Run.Settings.RefusedImages) {
    // The &= evaluates its right side even after a failure, so one bad result does not keep the
    // next image from being reported, as && would.
    AsExpected &= ReportRefusal(Tally, u"unsigned copy of the driver", UNSIGNED_DRIVER_COPY_PATH,
                                Run.UnsignedCopy);
    AsExpected &= ReportRefusal(Tally, u"tampered copy of the driver", TAMPERED_DRIVER_COPY_PATH,
                                Run.TamperedCopy);
  }
  if (Run.Settings.DriverRevoked) {
    AsExpected &= ReportRefusal(Tally, u"signed driver, its digest in dbx", DRIVER_IMAGE_PATH,
                                Run.RevokedDriver);
  }
  return AsExpected;
}

bool CheckSecureBootOnly(const FrameworkRun &Run) {
  CheckTally Tally{};
  ReportSecureBoot(Run, &Tally);
  Report(u"Check: %lu passed, %lu failed\n", Tally.Passed, Tally.Failed);
  // The second condition fails a run that checked nothing: with Secure Boot neither enforced nor
  // required, the tally stays at 0 passed and 0 failed.
  return Tally.Failed == 0 && Tally.Passed != 0;
}
