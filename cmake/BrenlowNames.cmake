# What this build is for, decided once for every folder that names it: its
# pointer width, the files of the module and of the platform library, and for
# Windows the names the tools give its processor. The names come from one
# table, module/names.txt, shared with brenlow-cli through the header written
# here, brenlow_names.h (in BRENLOW_NAMES_INCLUDE_DIR).
math(EXPR BRENLOW_MODULE_BITS "${CMAKE_SIZEOF_VOID_P} * 8")

set(names_table ${PROJECT_SOURCE_DIR}/module/names.txt)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${names_table}
  ${PROJECT_SOURCE_DIR}/module/Brenlow.def ${PROJECT_SOURCE_DIR}/module/steam_api.def)
file(STRINGS ${names_table} names_lines REGEX "^[a-z_]+ ")
set(names_system_rows "")
foreach(line IN LISTS names_lines)
  string(REGEX REPLACE "^([a-z_]+) +(.*)$" "\\1" key "${line}")
  string(REGEX REPLACE "^([a-z_]+) +(.*)$" "\\2" value "${line}")
  string(STRIP "${value}" value)
  if(key STREQUAL "files")
    string(REGEX REPLACE " +" ";" row "${value}")
    list(GET row 0 system)
    list(GET row 1 bits)
    list(GET row 2 module)
    list(GET row 3 platform)
    list(GET row 4 surface)
    list(GET row 5 sdk)
    set(names_${system}_${bits} ${module} ${platform})
    string(APPEND names_system_rows
      "    {\"${system}\", ${bits}, \"${module}\", \"${platform}\", \"${surface}\", \"${sdk}\"}, \\\n")
  else()
    set(names_${key} "${value}")
  endif()
endforeach()

# The names of a .def file's EXPORTS, as a C list.
function(brenlow_def_names def out_var)
  file(STRINGS ${def} lines)
  set(names "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE ";.*$" "" line "${line}")
    string(STRIP "${line}" line)
    if(line AND NOT line STREQUAL "EXPORTS")
      string(APPEND names "\"${line}\", ")
    endif()
  endforeach()
  set(${out_var} "${names}" PARENT_SCOPE)
endfunction()
brenlow_def_names(${PROJECT_SOURCE_DIR}/module/Brenlow.def names_exports)
brenlow_def_names(${PROJECT_SOURCE_DIR}/module/steam_api.def names_imports)

# The binary format the build writes (PE, ELF or Mach-O), which decides the
# linker's options and how the module's contract is read off its file.
if(WIN32)
  set(BRENLOW_BINARY_FORMAT PE)
  set(names_row ${names_windows_${BRENLOW_MODULE_BITS}})
elseif(APPLE)
  set(BRENLOW_BINARY_FORMAT Mach-O)
  set(names_row ${names_macos_64})
else()
  set(BRENLOW_BINARY_FORMAT ELF)
  set(names_row ${names_linux_64})
endif()
list(GET names_row 0 names_MODULE_FILE)
list(GET names_row 1 names_STEAM_API_FILE)
set(BRENLOW_STEAM_API_FILE ${names_STEAM_API_FILE})
# The targets' names: the files without the system's prefix and suffix.
foreach(name MODULE STEAM_API)
  string(REGEX REPLACE "^lib" "" base "${names_${name}_FILE}")
  string(REGEX REPLACE "\\.[a-z]+$" "" BRENLOW_${name} "${base}")
endforeach()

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
# value (or its note): our surface header, or an SDK release's header (its
# name, the ABI and a hash over the release's headers and import library,
# added where the module is configured). brenlow-cli check tells the builds
# apart by these beginnings.
set(BRENLOW_SURFACE_BUILD "${names_surface_build}")
set(BRENLOW_SDK_BUILD_PREFIX "${names_sdk_build_prefix}")
set(BRENLOW_NOTE_OWNER "${names_note_owner}")
set(BRENLOW_NOTE_TYPE_VERSION ${names_note_version})
set(BRENLOW_NOTE_TYPE_BUILD ${names_note_build})

set(BRENLOW_NAMES_INCLUDE_DIR ${PROJECT_BINARY_DIR}/generated)
file(CONFIGURE OUTPUT ${BRENLOW_NAMES_INCLUDE_DIR}/brenlow_names.h CONTENT [[
/* Written by cmake/BrenlowNames.cmake from module/names.txt and the module's
 * .def files: edit those. */
#ifndef BRENLOW_NAMES_H
#define BRENLOW_NAMES_H

/* Rows of {system, bits, module, platform library, surface preset, SDK preset}. */
#define BRENLOW_SYSTEM_ROWS \
@names_system_rows@
/* This build's row: the module and the platform library it loads. */
#define BRENLOW_BUILD_MODULE_FILE "@names_MODULE_FILE@"
#define BRENLOW_BUILD_PLATFORM_FILE "@names_STEAM_API_FILE@"
#define BRENLOW_EXPORT_NAMES @names_exports@
#define BRENLOW_IMPORT_NAMES @names_imports@
#define BRENLOW_SURFACE_BUILD "@BRENLOW_SURFACE_BUILD@"
#define BRENLOW_SDK_BUILD_PREFIX "@BRENLOW_SDK_BUILD_PREFIX@"
#define BRENLOW_NOTE_SECTION "@names_note_section@"
#define BRENLOW_NOTE_SECTION_MACHO "@names_note_section_macho@"
#define BRENLOW_NOTE_OWNER "@BRENLOW_NOTE_OWNER@"
#define BRENLOW_NOTE_TYPE_VERSION @BRENLOW_NOTE_TYPE_VERSION@u
#define BRENLOW_NOTE_TYPE_BUILD @BRENLOW_NOTE_TYPE_BUILD@u

#endif
]] @ONLY)
