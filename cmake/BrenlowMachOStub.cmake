# A text stub (.tbd) for a library the build has not got, which ld64.lld
# links against in its place: cmake/BrenlowMachO.cmake's for the module, and
# brenlow-cli's tests' for their stand-ins. BRENLOW_MACHO_ARCHITECTURES are
# the processors it is for, BRENLOW_MACHO_STUBS the folder it is written to.

# brenlow_macho_stub(NAME file INSTALL_NAME name SYMBOLS symbols...)
# A text stub for a library the build has not got: what a slice links against
# in its place, so that the slice needs that library by INSTALL_NAME and may
# take SYMBOLS (as the file names them: a C function's name begins with an
# underscore) from it.
function(brenlow_macho_stub)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;INSTALL_NAME;VERSION" "SYMBOLS")
  list(TRANSFORM BRENLOW_MACHO_ARCHITECTURES APPEND -macos OUTPUT_VARIABLE targets)
  list(JOIN targets ", " targets)
  list(JOIN arg_SYMBOLS ", " symbols)
  set(version "")
  if(arg_VERSION)
    set(version "current-version: ${arg_VERSION}\n")
  endif()
  file(CONFIGURE OUTPUT ${BRENLOW_MACHO_STUBS}/${arg_NAME} CONTENT "--- !tapi-tbd
tbd-version: 4
targets: [ ${targets} ]
install-name: '${arg_INSTALL_NAME}'
${version}exports:
  - targets: [ ${targets} ]
    symbols: [ ${symbols} ]
...
")
endfunction()
