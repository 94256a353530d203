// The certificates built into the image: a capsule's signer must be one of them, byte for byte.
// The build writes their definition from the PEM files it is given (make build CAPSULE_CERT=...),
// or from the build's capsule test certificate (payload_authentication/CMakeLists.txt).
#pragma once

#include "payload_authentication/payload_authentication.h"

extern const TrustedCertificateList PdTrustedCertificates;
