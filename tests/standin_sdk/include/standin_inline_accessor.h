// standin_inline_accessor.h -- the stand-in SDK as a release that declares the
// user accessor not as a function the platform library exports but as an
// inline function over another export. A module built against it imports that
// other name instead of SteamUser, which the binary contract refuses.
#ifndef STANDIN_INLINE_ACCESSOR_H
#define STANDIN_INLINE_ACCESSOR_H

#define STANDIN_INLINE_USER_ACCESSOR
#include "standin_steam_api.h"

#endif
