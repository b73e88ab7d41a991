# brenlow-cli check's test: folders of a game as it could be deployed, made
# from this build's module, local platform and brenlow-cli where it has them
# (and the stand-in SDK's release in the MSVC-ABI build's MinGW half), and
# otherwise from stand-ins (check_stub.c) built here with each MinGW compiler
# found: the other width's files, a platform library lacking a name, the
# vendor's library, a module of an SDK build or of none, launchers.

# The stand-ins of one width, in stubs/<bits>/; answers the folder in out_var,
# empty when that width's MinGW tools are not here.
function(check_stubs processor bits out_var)
  set(${out_var} "" PARENT_SCOPE)
  set(triple ${processor}-w64-mingw32)
  find_program(BRENLOW_${processor}_CC NAMES ${triple}-gcc-posix ${triple}-gcc)
  find_program(BRENLOW_${processor}_WINDRES NAMES ${triple}-windres)
  find_program(BRENLOW_${processor}_DLLTOOL NAMES ${triple}-dlltool)
  if(NOT BRENLOW_${processor}_CC OR NOT BRENLOW_${processor}_WINDRES OR NOT BRENLOW_${processor}_DLLTOOL)
    return()
  endif()
  set(cc ${BRENLOW_${processor}_CC})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/stubs/${bits})
  file(MAKE_DIRECTORY ${dir})
  if(bits EQUAL 64)
    set(machine i386:x86-64)
    set(platform steam_api64)
  else()
    set(machine i386)
    set(platform steam_api)
  endif()
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/check_stub.c)

  # The system's API sets are imported from as any system library is.
  set(imports ${dir}/libplatform.a ${dir}/libother.a ${dir}/libapiset.a ${dir}/libapinear.a)
  add_custom_command(OUTPUT ${imports}
    COMMAND ${BRENLOW_${processor}_DLLTOOL} -m ${machine} -D ${platform}.dll
            -d ${PROJECT_SOURCE_DIR}/module/steam_api.def -l ${dir}/libplatform.a
    COMMAND ${BRENLOW_${processor}_DLLTOOL} -m ${machine} -D other_library.dll
            -d ${CMAKE_CURRENT_SOURCE_DIR}/other_library.def -l ${dir}/libother.a
    COMMAND ${BRENLOW_${processor}_DLLTOOL} -m ${machine} -D api-ms-win-core-synch-l1-2-0.dll
            -d ${CMAKE_CURRENT_SOURCE_DIR}/api_set.def -l ${dir}/libapiset.a
    COMMAND ${BRENLOW_${processor}_DLLTOOL} -m ${machine} -D api-ms-wine.dll
            -d ${CMAKE_CURRENT_SOURCE_DIR}/api_set.def -l ${dir}/libapinear.a
    DEPENDS ${PROJECT_SOURCE_DIR}/module/steam_api.def ${CMAKE_CURRENT_SOURCE_DIR}/other_library.def
            ${CMAKE_CURRENT_SOURCE_DIR}/api_set.def
    VERBATIM)

  # What a module says it was built for: the module's own texts.
  string(SHA256 stub_digest "a stand-in SDK release")
  # "long": a file version of 72 characters.
  set(builds surface unknown sdk long)
  set(build_surface "${BRENLOW_SURFACE_BUILD}")
  set(build_unknown "")
  set(build_sdk "${BRENLOW_SDK_BUILD_PREFIX} stub_steam_api.h, Microsoft ABI, SHA-256 ${stub_digest}")
  set(build_long "${BRENLOW_SURFACE_BUILD}")
  set(outputs ${imports})
  foreach(build ${builds})
    set(stub_file_version "${PROJECT_VERSION}")
    if(build STREQUAL "long")
      string(REPEAT "0123456789" 7 stub_file_version)
      string(APPEND stub_file_version "ab")
    endif()
    set(stub_platform_build "")
    if(build_${build})
      set(stub_platform_build "      VALUE \"PlatformBuild\",    \"${build_${build}}\"")
    endif()
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/check_stub.rc.in ${dir}/${build}.rc @ONLY)
    add_custom_command(OUTPUT ${dir}/${build}.res.o
      COMMAND ${BRENLOW_${processor}_WINDRES} -O coff -o ${dir}/${build}.res.o ${dir}/${build}.rc
      DEPENDS ${dir}/${build}.rc
      VERBATIM)
  endforeach()

  # stub(file defines... [RESOURCE build] [LIBRARIES files...])
  set(options -O1 -nostdlib -Wl,-e,0)
  macro(stub file)
    cmake_parse_arguments(stub "" "RESOURCE" "DEFINES;LIBRARIES" ${ARGN})
    set(inputs "")
    if(stub_RESOURCE)
      list(APPEND inputs ${dir}/${stub_RESOURCE}.res.o)
    endif()
    set(shared -shared)
    if(file MATCHES "\\.exe$")
      set(shared "")
    endif()
    add_custom_command(OUTPUT ${dir}/${file}
      COMMAND ${cc} ${shared} ${options} ${stub_DEFINES} -o ${dir}/${file} ${source} ${inputs} ${stub_LIBRARIES}
      DEPENDS ${source} ${inputs} ${stub_LIBRARIES}
      VERBATIM)
    list(APPEND outputs ${dir}/${file})
  endmacro()
  foreach(build ${builds})
    stub(module_${build}.dll DEFINES -DCHECK_STUB_MODULE RESOURCE ${build} LIBRARIES ${dir}/libplatform.a)
  endforeach()
  stub(module_other_import.dll DEFINES -DCHECK_STUB_MODULE -DCHECK_STUB_OTHER_IMPORT RESOURCE surface
       LIBRARIES ${dir}/libplatform.a ${dir}/libother.a)
  stub(module_long.dll DEFINES -DCHECK_STUB_MODULE RESOURCE long LIBRARIES ${dir}/libplatform.a)
  stub(module_api_set.dll DEFINES -DCHECK_STUB_MODULE -DCHECK_STUB_API_SET RESOURCE surface
       LIBRARIES ${dir}/libplatform.a ${dir}/libapiset.a)
  # A library whose name begins as an API set's does, but is none.
  stub(module_api_near.dll DEFINES -DCHECK_STUB_MODULE -DCHECK_STUB_API_SET RESOURCE surface
       LIBRARIES ${dir}/libplatform.a ${dir}/libapinear.a)
  stub(module_decorated.dll DEFINES -DCHECK_STUB_MODULE -DCHECK_STUB_DECORATED RESOURCE surface
       LIBRARIES ${dir}/libplatform.a)
  stub(platform_local.dll DEFINES -DCHECK_STUB_PLATFORM -DCHECK_STUB_LOCAL)
  stub(platform_vendor.dll DEFINES -DCHECK_STUB_PLATFORM)
  stub(platform_lacking.dll DEFINES -DCHECK_STUB_PLATFORM -DCHECK_STUB_LACKING)
  stub(program.exe DEFINES -DCHECK_STUB_PROGRAM)
  add_custom_target(brenlow_cli_check_stubs_${bits} ALL DEPENDS ${outputs})
  set(${out_var} ${dir} PARENT_SCOPE)
endfunction()

check_stubs(i686 32 stubs_32)
check_stubs(x86_64 64 stubs_64)

# The ELF stand-ins of a Linux game's folder, in stubs/linux/, built with this
# machine's C compiler: a platform library lacking a name, a module that does
# not say its build, one needing another library, one needing none; and, in a
# build without sanitizers (whose module needs their runtime), this build's
# module stripped as a package strips it. Answers the folder in out_var.
function(check_stubs_elf out_var)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/stubs/linux)
  file(MAKE_DIRECTORY ${dir})
  set(source ${CMAKE_CURRENT_SOURCE_DIR}/check_stub.c)
  set(options -O1 -fPIC -shared -nostdlib)
  set(outputs "")
  # elf_stub(file soname defines... [LIBRARIES files...])
  macro(elf_stub file soname)
    cmake_parse_arguments(stub "" "" "DEFINES;LIBRARIES" ${ARGN})
    add_custom_command(OUTPUT ${dir}/${file}
      COMMAND ${CMAKE_C_COMPILER} ${options} -Wl,-soname,${soname} ${stub_DEFINES} -o ${dir}/${file} ${source}
              ${stub_LIBRARIES}
      DEPENDS ${source} ${stub_LIBRARIES}
      VERBATIM)
    list(APPEND outputs ${dir}/${file})
  endmacro()
  elf_stub(platform_vendor.so libsteam_api.so DEFINES -DCHECK_STUB_PLATFORM)
  elf_stub(platform_lacking.so libsteam_api.so DEFINES -DCHECK_STUB_PLATFORM -DCHECK_STUB_LACKING)
  elf_stub(other_library.so libother_library.so DEFINES -DCHECK_STUB_OTHER_LIBRARY)
  elf_stub(module_unknown.so libBrenlow.so DEFINES -DCHECK_STUB_MODULE LIBRARIES ${dir}/platform_vendor.so)
  elf_stub(module_unnamed.so libBrenlow.so DEFINES -DCHECK_STUB_MODULE)
  elf_stub(module_other_import.so libBrenlow.so DEFINES -DCHECK_STUB_MODULE -DCHECK_STUB_OTHER_IMPORT
           LIBRARIES ${dir}/platform_vendor.so ${dir}/other_library.so)
  # The module of no sanitizer runtime that says its build as this build's own
  # does, for the rows that damage a module's tables.
  set(note ${PROJECT_BINARY_DIR}/module/${BRENLOW_MODULE}_build_note.cpp)
  elf_stub(module_noted.so libBrenlow.so DEFINES -DCHECK_STUB_MODULE LIBRARIES ${note} ${dir}/platform_vendor.so)
  elf_stub(module_weak.so libBrenlow.so DEFINES -DCHECK_STUB_MODULE -DCHECK_STUB_WEAK
           LIBRARIES ${dir}/platform_vendor.so)
  # A stripped platform library with a .bss of 1 MiB: its bytes are not in the file.
  elf_stub(platform_bss_unstripped.so libsteam_api.so DEFINES -DCHECK_STUB_PLATFORM -DCHECK_STUB_LOCAL
           -DCHECK_STUB_BSS)
  add_custom_command(OUTPUT ${dir}/platform_bss.so
    COMMAND ${CMAKE_OBJCOPY} --strip-all ${dir}/platform_bss_unstripped.so ${dir}/platform_bss.so
    DEPENDS ${dir}/platform_bss_unstripped.so
    VERBATIM)
  list(APPEND outputs ${dir}/platform_bss.so)

  # A pair for a big-endian machine and a real ELF32 pair, by clang and lld
  # alone (no C library is linked, so no cross toolchain is needed); the
  # modules carry this build's own note.
  find_program(BRENLOW_CLANG14 NAMES clang-14)
  find_program(BRENLOW_LLD NAMES ld.lld-14 ld.lld)
  if(BRENLOW_CLANG14 AND BRENLOW_LLD AND EXISTS ${note})
    foreach(triple powerpc64-linux-gnu i686-linux-gnu)
      set(cross ${BRENLOW_CLANG14} --target=${triple} -fuse-ld=lld -nostdlib -fPIC -shared -O1)
      add_custom_command(OUTPUT ${dir}/platform_${triple}.so ${dir}/module_${triple}.so
        COMMAND ${cross} -Wl,-soname,libsteam_api.so -DCHECK_STUB_PLATFORM -DCHECK_STUB_LOCAL
                -o ${dir}/platform_${triple}.so ${source}
        COMMAND ${cross} -Wl,-soname,libBrenlow.so -DCHECK_STUB_MODULE -o ${dir}/module_${triple}.so
                ${source} ${note} ${dir}/platform_${triple}.so
        DEPENDS ${source} ${note}
        VERBATIM)
      list(APPEND outputs ${dir}/platform_${triple}.so ${dir}/module_${triple}.so)
    endforeach()
  endif()
  if(NOT BRENLOW_SANITIZER)
    add_custom_command(OUTPUT ${dir}/module_stripped.so
      COMMAND ${CMAKE_OBJCOPY} --strip-all $<TARGET_FILE:${BRENLOW_MODULE}> ${dir}/module_stripped.so
      DEPENDS ${BRENLOW_MODULE}
      VERBATIM)
    list(APPEND outputs ${dir}/module_stripped.so)
  endif()
  add_custom_target(brenlow_cli_check_stubs_linux ALL DEPENDS ${outputs})
  set(${out_var} ${dir} PARENT_SCOPE)
endfunction()
if(BRENLOW_BINARY_FORMAT STREQUAL "ELF")
  check_stubs_elf(stubs_linux)
endif()
include(${CMAKE_CURRENT_SOURCE_DIR}/macho_stubs.cmake)
check_stubs_macho(stubs_macos)

set(check_arguments --cli $<TARGET_FILE:brenlow-cli>)
foreach(bits 32 64)
  if(stubs_${bits})
    list(APPEND check_arguments --stubs-${bits} ${stubs_${bits}})
  endif()
endforeach()
if(stubs_linux)
  list(APPEND check_arguments --stubs-linux ${stubs_linux} --platform-linux $<TARGET_FILE:steam_api>)
  if(NOT BRENLOW_SANITIZER)
    list(APPEND check_arguments --module-linux $<TARGET_FILE:${BRENLOW_MODULE}>)
  endif()
endif()
if(stubs_macos)
  list(APPEND check_arguments --stubs-macos ${stubs_macos})
endif()
if(BRENLOW_BINARY_FORMAT STREQUAL "PE")
  # This build's own files stand for its width's.
  list(APPEND check_arguments --bits ${BRENLOW_MODULE_BITS} --module $<TARGET_FILE:${BRENLOW_MODULE}>
       --platform $<TARGET_FILE:steam_api>)
  if(BRENLOW_STANDIN_RELEASE)
    list(APPEND check_arguments --sdk-module ${BRENLOW_STANDIN_RELEASE}/${BRENLOW_MODULE}.dll
         --vendor-platform ${BRENLOW_STANDIN_RELEASE}/${BRENLOW_STEAM_API}.dll)
  endif()
endif()
brenlow_add_test(NAME cli.check
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_SOURCE_DIR}/check_test.py ${check_arguments}
          --scratch ${CMAKE_CURRENT_BINARY_DIR}/check-scratch -- ${CMAKE_CROSSCOMPILING_EMULATOR})
