// Entry of an image that holds only payload authentication, BearSSL's members that it uses, the
// built-in certificates and the memory routines: it must link freestanding, without imports and
// without stack probes. The image is built, never run.
#include "payload_authentication/payload_authentication.h"
#include "payload_authentication/trusted_certificates.h"

extern "C" UINTN EFIAPI PayloadAuthenticationLinkCheckEntry(VOID *Payload, VOID *Size) {
  AuthenticatedPayload Result;
  return (UINTN)AuthenticatePayload(Payload, (UINTN)Size, 0x20000, PdTrustedCertificates, &Result);
}
