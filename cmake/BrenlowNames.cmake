# What this build is for, decided once for every folder that names it: its
# pointer width, the files of the module and of the platform library, and for
# Windows the names the tools give its processor.
math(EXPR BRENLOW_MODULE_BITS "${CMAKE_SIZEOF_VOID_P} * 8")

# A 64-bit Windows process loads the 64-bit module and platform library, which
# sit beside the 32-bit ones under names of their own.
if(WIN32 AND BRENLOW_MODULE_BITS EQUAL 64)
  set(BRENLOW_MODULE Brenlow64)
  set(BRENLOW_STEAM_API steam_api64)
else()
  set(BRENLOW_MODULE Brenlow)
  set(BRENLOW_STEAM_API steam_api)
endif()
# The binary format the build writes (PE, ELF or Mach-O), which decides the
# linker's options and how the module's contract is read off its file; and
# the platform library's file, as a game ships it beside the module.
if(WIN32)
  set(BRENLOW_BINARY_FORMAT PE)
  set(BRENLOW_STEAM_API_FILE ${BRENLOW_STEAM_API}.dll)
elseif(APPLE)
  set(BRENLOW_BINARY_FORMAT Mach-O)
  set(BRENLOW_STEAM_API_FILE lib${BRENLOW_STEAM_API}.dylib)
else()
  set(BRENLOW_BINARY_FORMAT ELF)
  set(BRENLOW_STEAM_API_FILE lib${BRENLOW_STEAM_API}.so)
endif()

# The processor as target triples begin with it, this width's and the other
# width's (which the header's and brenlow-cli's tests build for as well); the
# system the package is named for; the machine as dlltool names it. Elsewhere
# the package is named for the system and the processor (the only ABI there
# is), as CMake names them: linux-x86_64.
if(WIN32 AND BRENLOW_MODULE_BITS EQUAL 64)
  set(BRENLOW_PROCESSOR x86_64)
  set(BRENLOW_OTHER_PROCESSOR i686)
  set(BRENLOW_PACKAGE_SYSTEM win64)
  set(BRENLOW_DLLTOOL_MACHINE i386:x86-64)
elseif(WIN32)
  set(BRENLOW_PROCESSOR i686)
  set(BRENLOW_OTHER_PROCESSOR x86_64)
  set(BRENLOW_PACKAGE_SYSTEM win32)
  set(BRENLOW_DLLTOOL_MACHINE i386)
elseif(APPLE)
  # One universal file holds every processor's slice.
  set(BRENLOW_PACKAGE_SYSTEM macos)
else()
  string(TOLOWER ${CMAKE_SYSTEM_NAME} BRENLOW_PACKAGE_SYSTEM)
endif()

# What a module says it was built for, in its version resource's PlatformBuild
# value: our surface header, or an SDK release's header (its name, the ABI and
# a hash over the release's headers and import library, added where the
# module is configured). brenlow-cli check tells the builds apart by these
# beginnings.
set(BRENLOW_SURFACE_BUILD "surface header steam_surface.h")
set(BRENLOW_SDK_BUILD_PREFIX "SDK header")
