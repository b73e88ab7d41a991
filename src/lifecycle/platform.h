// platform.h -- where the module's sources take the platform's declarations
// from: our own surface header, or the header of the integrator's platform SDK
// when the build names one (BRENLOW_PLATFORM_HEADER, set by the build from the
// cache variable of the same name). Either declares the five flat functions
// and the three interfaces under the names the sources use.
#ifndef BRENLOW_PLATFORM_H
#define BRENLOW_PLATFORM_H

#if defined(BRENLOW_PLATFORM_HEADER)
#include BRENLOW_PLATFORM_HEADER
#else
#include "lifecycle/steam_surface.h"
#endif

#endif
