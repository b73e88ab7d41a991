# Cross-building for Windows with Debian's MinGW-w64 compilers (the -posix
# thread model, which GoogleTest's std::mutex needs). Included by the
# toolchain file of each processor, which first sets CMAKE_SYSTEM_PROCESSOR
# and MINGW_PREFIX. Test programs run under CMAKE_CROSSCOMPILING_EMULATOR,
# which the Windows presets set (cmake/wine-run.sh with a Wine prefix in the
# build: one Wine runs both widths, as a fresh prefix is a 64-bit one that
# also runs 32-bit programs).
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_PREFIX}-windres)
set(CMAKE_DLLTOOL ${MINGW_PREFIX}-dlltool CACHE FILEPATH "dlltool for import libraries")
set(CMAKE_OBJDUMP ${MINGW_PREFIX}-objdump CACHE FILEPATH "objdump for the binary checks")

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
