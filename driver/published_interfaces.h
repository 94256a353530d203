// The driver's one instance of each interface it publishes. Both are filled in when the image is
// built and never modified; DriverEntry publishes their addresses.
#pragma once

#include "pd/update_protocol.h"
#include "pd/version_protocol.h"

extern const PD_UPDATE_PROTOCOL UpdateProtocolInstance;
extern const PD_VERSION_PROTOCOL VersionProtocolInstance;
