# How a binary built here carries its language runtime: inside it, for what
# runs under Wine (or on a player's machine) with no MinGW runtime DLLs beside
# it, or not at all, for the module.

# brenlow_static_runtime(target)
# Links the C and C++ runtimes into a MinGW binary (nothing elsewhere).
function(brenlow_static_runtime target)
  if(WIN32 AND NOT MSVC)
    target_link_options(${target} PRIVATE -static)
  endif()
endfunction()

# brenlow_add_program(target sources...)
# A program of the project's own (a host, a test or a benchmark): an
# executable that carries its runtime.
function(brenlow_add_program target)
  add_executable(${target} ${ARGN})
  brenlow_static_runtime(${target})
endfunction()

# brenlow_without_runtime(target)
# A library that links no language runtime at all: no C library, C++ library
# or startup code, so it has no entry point and runs nothing on load. Anything
# that would need a runtime stays undefined and fails the link. For an ELF or
# PE file: a Mach-O library gets the same from brenlow_macho_library
# (cmake/BrenlowMachO.cmake).
function(brenlow_without_runtime target)
  if(BRENLOW_BINARY_FORMAT STREQUAL "ELF")
    # ELF: without the start files there is no DT_INIT, DT_FINI nor init or
    # fini array, and none of their weak references; -z defs turns any symbol
    # the platform library does not define into a link error. The imports are
    # bound at load (BIND_NOW), so the whole GOT is read-only after it.
    target_compile_options(${target} PRIVATE
      -fno-exceptions -fno-rtti -fno-stack-protector -fno-threadsafe-statics -fno-ident)
    target_link_options(${target} PRIVATE
      -nostdlib -Wl,-z,defs -Wl,-z,now -Wl,-z,relro -Wl,-z,noexecstack -Wl,--build-id)
    return()
  endif()
  if(MSVC)
    # Microsoft's flags, for clang-cl as for Microsoft's own compiler: no
    # stack cookies, RTTI or exceptions, and no default library named in the
    # objects.
    # The compiler keeps the unwind tables x86-64 needs by itself.
    target_compile_options(${target} PRIVATE /GS- /GR- /Zl /EHs-c-)
    target_link_options(${target} PRIVATE /NOENTRY /NODEFAULTLIB /DYNAMICBASE /NXCOMPAT /MANIFEST:NO)
    if(BRENLOW_MODULE_BITS EQUAL 64)
      target_link_options(${target} PRIVATE /HIGHENTROPYVA)
    endif()
  else()
    target_compile_options(${target} PRIVATE
      -fno-exceptions -fno-rtti -fno-stack-protector -fno-threadsafe-statics -fno-ident)
    target_link_options(${target} PRIVATE
      -nostdlib -Wl,-e,0 -Wl,--dynamicbase -Wl,--nxcompat -Wl,--disable-auto-import)
    if(BRENLOW_MODULE_BITS EQUAL 64)
      # x86-64 Windows unwinds through the tables in the module's exception
      # directory: a frame without them breaks exception dispatch, crash dumps
      # and debuggers in the host that passes through it. So they stay.
      target_link_options(${target} PRIVATE -Wl,--high-entropy-va)
    else()
      # x86 unwinds without tables: they would only take room.
      target_compile_options(${target} PRIVATE -fno-asynchronous-unwind-tables -fno-unwind-tables)
    endif()
  endif()
  set_target_properties(${target} PROPERTIES PREFIX "")
  # Not even the Windows libraries CMake links by default (in the caller's
  # folder: CMake reads this per folder).
  set(CMAKE_CXX_STANDARD_LIBRARIES "" PARENT_SCOPE)
endfunction()

# brenlow_needs_from_own_folder(target)
# An ELF binary that finds the libraries it needs in its own folder before
# anywhere else, wherever that folder is (the build tree or an install): a
# run path of $ORIGIN alone, as a DT_RPATH. The loader searches a DT_RPATH
# before LD_LIBRARY_PATH, which a game's launcher or the platform's runtime
# may set, and a DT_RUNPATH only after it (and ignores a DT_RPATH when a
# DT_RUNPATH is there too).
function(brenlow_needs_from_own_folder target)
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "$ORIGIN")
  target_link_options(${target} PRIVATE -Wl,--disable-new-dtags)
endfunction()
