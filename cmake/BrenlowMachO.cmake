# How a Mach-O library is built here: one slice per processor, each linked in
# a folder of its own under its final file name (an arm64 slice's ad-hoc
# signature names the file it was written as), then joined into one universal
# file. Nothing here needs an Apple SDK: the libraries a slice links against
# are text stubs (.tbd) written by the build, so that the same rules build
# from Linux with clang and ld64.lld, and on a Mac with Apple's tools.

# Each processor's slice and the oldest macOS it loads on. x86_64 reaches back
# as far as the linker describes it (below 10.14 ld64.lld writes
# LC_VERSION_MIN_MACOSX, from 10.14 LC_BUILD_VERSION); arm64 starts at 11.0,
# the first release for it. Nothing in the module needs a newer system.
set(BRENLOW_MACHO_ARCHITECTURES x86_64 arm64)
set(BRENLOW_MACHO_MINIMUM_x86_64 10.13)
set(BRENLOW_MACHO_MINIMUM_arm64 11.0)

find_program(BRENLOW_LIPO NAMES ${CMAKE_LIPO} lipo llvm-lipo-14 llvm-lipo REQUIRED)
set(BRENLOW_MACHO_STUBS ${PROJECT_BINARY_DIR}/macho_stubs)

include(${PROJECT_SOURCE_DIR}/cmake/BrenlowMachOStub.cmake)

# The names a .def file lists under EXPORTS, in its order, as Mach-O's
# symbols name C functions: with a leading underscore. (A name of its own:
# cmake/BrenlowNames.cmake's brenlow_def_names gives the names as a C list.)
function(brenlow_macho_def_symbols def_file out)
  file(STRINGS ${def_file} lines REGEX "^[ \t]+[A-Za-z_]")
  list(TRANSFORM lines STRIP)
  list(TRANSFORM lines PREPEND _)
  set(${out} ${lines} PARENT_SCOPE)
endfunction()

# Every slice binds lazily through dyld_stub_binder (ld64.lld 14 has no
# -bind_at_load, and chained fixups would need a newer linker and macOS 12),
# the one name it takes from the system (written in assembly: no underscore).
brenlow_macho_stub(NAME libSystem.tbd INSTALL_NAME /usr/lib/libSystem.B.dylib VERSION 1311
  SYMBOLS dyld_stub_binder)
set(BRENLOW_MACHO_SYSTEM_STUB ${BRENLOW_MACHO_STUBS}/libSystem.tbd)

# brenlow_macho_library(name OUTPUT_NAME name DIRECTORY folder INSTALL_NAME_DIR dir
#                       SOURCES files... [ARCHITECTURES arches...])
# lib<OUTPUT_NAME>.dylib in DIRECTORY, universal over ARCHITECTURES (all of
# BRENLOW_MACHO_ARCHITECTURES by default), a library that links no runtime:
# no C or C++ library, nothing run on load, the system's stub binder alone.
# Its install name is INSTALL_NAME_DIR/lib<OUTPUT_NAME>.dylib. <name> is an
# imported target standing for the universal file; each slice is the target
# <name>.<arch>, whose file is <binary folder>/<name>.<arch>/lib<OUTPUT_NAME>.dylib;
# and what the slices share (include folders, definitions, options, libraries)
# is given to the interface target <name>.settings.
function(brenlow_macho_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "OUTPUT_NAME;DIRECTORY;INSTALL_NAME_DIR" "SOURCES;ARCHITECTURES")
  if(NOT arg_ARCHITECTURES)
    set(arg_ARCHITECTURES ${BRENLOW_MACHO_ARCHITECTURES})
  endif()
  set(file_name lib${arg_OUTPUT_NAME}.dylib)
  add_library(${name}.settings INTERFACE)
  # Freestanding: the Darwin target's <stdint.h> would otherwise reach for
  # the SDK's C library headers, and there is no C++ library to include. The
  # unwind tables go (a backtrace through the module follows its frame
  # pointers, which both macOS ABIs keep); local symbols are stripped below.
  target_compile_options(${name}.settings INTERFACE -ffreestanding -nostdinc++
    -fno-exceptions -fno-rtti -fno-stack-protector -fno-threadsafe-statics -fno-ident
    -fno-unwind-tables -fno-asynchronous-unwind-tables -fno-omit-frame-pointer -momit-leaf-frame-pointer)
  target_link_options(${name}.settings INTERFACE -nostdlib)
  target_link_libraries(${name}.settings INTERFACE ${BRENLOW_MACHO_SYSTEM_STUB})
  set(slice_files "")
  foreach(arch ${arg_ARCHITECTURES})
    set(slice ${name}.${arch})
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/${slice})
    add_library(${slice} SHARED ${arg_SOURCES})
    set(target_triple --target=${arch}-apple-macos${BRENLOW_MACHO_MINIMUM_${arch}})
    target_compile_options(${slice} PRIVATE ${target_triple})
    target_link_options(${slice} PRIVATE ${target_triple})
    target_link_libraries(${slice} PRIVATE ${name}.settings)
    # No run path and no build folder in the file: it is linked with its
    # install name and nothing else.
    set_target_properties(${slice} PROPERTIES OUTPUT_NAME ${arg_OUTPUT_NAME} LIBRARY_OUTPUT_DIRECTORY ${folder}
      CXX_VISIBILITY_PRESET hidden INSTALL_NAME_DIR ${arg_INSTALL_NAME_DIR} BUILD_WITH_INSTALL_NAME_DIR ON
      BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "")
    # In place, under its own name, so that the arm64 signature strip writes
    # again names the file as shipped.
    add_custom_command(TARGET ${slice} POST_BUILD
      COMMAND ${CMAKE_STRIP} -x $<TARGET_FILE:${slice}>
      COMMENT "Stripping the local symbols of ${slice}"
      VERBATIM)
    list(APPEND slice_files ${folder}/${file_name})
    list(APPEND slices ${slice})
  endforeach()
  set(universal ${arg_DIRECTORY}/${file_name})
  add_custom_command(OUTPUT ${universal}
    COMMAND ${BRENLOW_LIPO} -create ${slice_files} -output ${universal}
    DEPENDS ${slices} ${slice_files}
    COMMENT "Joining ${arg_ARCHITECTURES} into the universal ${file_name}"
    VERBATIM)
  add_custom_target(${name}.universal ALL DEPENDS ${universal})
  add_library(${name} SHARED IMPORTED GLOBAL)
  set_target_properties(${name} PROPERTIES IMPORTED_LOCATION ${universal} BRENLOW_SLICES "${slices}")
  add_dependencies(${name} ${name}.universal)
endfunction()

# brenlow_macho_module(name DIRECTORY folder SOURCES files... PLATFORM_BUILD text
#                      [ARCHITECTURES arches...])
# The module as brenlow_macho_library builds it, named ${BRENLOW_MODULE}
# whatever the target is called (the contract's variants build it again under
# other target names): installed as @rpath/lib${BRENLOW_MODULE}.dylib,
# exporting the names of module/Brenlow.def alone, linked against the
# platform SDK's libsteam_api.dylib when the build has one, or else against
# a stub made from module/steam_api.def, and saying what it was built for in
# its build note.
function(brenlow_macho_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DIRECTORY;PLATFORM_BUILD" "SOURCES;ARCHITECTURES")
  set(module_dir ${PROJECT_SOURCE_DIR}/module)
  brenlow_macho_def_symbols(${module_dir}/Brenlow.def exports)
  list(JOIN exports "\n" exports)
  set(export_list ${BRENLOW_MACHO_STUBS}/${BRENLOW_MODULE}.exports)
  file(CONFIGURE OUTPUT ${export_list} CONTENT "${exports}\n")
  if(BRENLOW_PLATFORM_IMPORT_LIBRARY)
    # Universal or not, the linker takes each slice's own part of it, and its
    # install name.
    set(platform_library ${BRENLOW_PLATFORM_IMPORT_LIBRARY})
  else()
    brenlow_macho_def_symbols(${module_dir}/steam_api.def imports)
    brenlow_macho_stub(NAME ${BRENLOW_STEAM_API}.tbd INSTALL_NAME @loader_path/${BRENLOW_STEAM_API_FILE}
      SYMBOLS ${imports})
    set(platform_library ${BRENLOW_MACHO_STUBS}/${BRENLOW_STEAM_API}.tbd)
  endif()

  brenlow_macho_library(${name} OUTPUT_NAME ${BRENLOW_MODULE} DIRECTORY ${arg_DIRECTORY} INSTALL_NAME_DIR @rpath
    SOURCES ${arg_SOURCES} ARCHITECTURES ${arg_ARCHITECTURES})
  target_include_directories(${name}.settings INTERFACE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
  target_compile_definitions(${name}.settings INTERFACE BRENLOW_BUILDING)
  if(BRENLOW_PLATFORM_HEADER)
    target_include_directories(${name}.settings INTERFACE ${BRENLOW_PLATFORM_INCLUDE_DIR})
    target_compile_definitions(${name}.settings INTERFACE "BRENLOW_PLATFORM_HEADER=<${BRENLOW_PLATFORM_HEADER}>")
  endif()
  target_link_options(${name}.settings INTERFACE -Wl,-exported_symbols_list,${export_list})
  target_link_libraries(${name}.settings INTERFACE ${platform_library})
  include(${PROJECT_SOURCE_DIR}/cmake/BrenlowBuildNote.cmake)
  get_target_property(slices ${name} BRENLOW_SLICES)
  foreach(slice ${slices})
    brenlow_build_note(${slice} "${arg_PLATFORM_BUILD}")
    set_property(TARGET ${slice} APPEND PROPERTY LINK_DEPENDS ${export_list} ${platform_library})
  endforeach()
  set_target_properties(${name} PROPERTIES BRENLOW_PLATFORM_BUILD "${arg_PLATFORM_BUILD}"
    BRENLOW_SOURCES "${arg_SOURCES}")
endfunction()
