# The Mach-O stand-ins of a macOS game's bundle, in stubs/macos/, from
# check_stub.c by clang 14 and ld64.lld against text stubs written here (no
# Apple SDK: -nostdlib, freestanding). Each slice is linked in a folder of its
# own under its file's name, which the arm64 slice's ad-hoc signature names,
# then the slices are joined by llvm-lipo:
#   module_surface, module_sdk   the module, built to our surface header or to an SDK's
#   module_x86_64                the surface build with no arm64 slice
#   module_renamed               the surface build, linked as libOther.dylib
#   module_other_import          the surface build, needing another library too
#   platform_local, platform_vendor  the platform library (with LocalSteam_, or without)
#   platform_x86_64              the vendor's with no arm64 slice
#   platform_lacking             the vendor's without SteamUserStats
#   program, program_macos       a game linking the module, run path ../Frameworks or its own folder
#   program_no_rpath, program_unlinked  one with no run path; one not linking the module
#   program_arm64                the game with no x86_64 slice
# Answers the folder in out_var, or nothing when clang 14 or lipo is not here.
function(check_stubs_macho out_var)
  find_program(BRENLOW_CLANG14 NAMES clang-14)
  find_program(BRENLOW_LIPO NAMES llvm-lipo-14 llvm-lipo)
  find_program(BRENLOW_LD64 NAMES ld64.lld-14 ld64.lld)
  if(NOT BRENLOW_CLANG14 OR NOT BRENLOW_LIPO OR NOT BRENLOW_LD64)
    return()
  endif()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/stubs/macos)
  set(BRENLOW_MACHO_ARCHITECTURES x86_64 arm64)
  set(BRENLOW_MACHO_STUBS ${dir}/tbd)
  include(${PROJECT_SOURCE_DIR}/cmake/BrenlowMachOStub.cmake)
  include(${PROJECT_SOURCE_DIR}/cmake/BrenlowBuildNote.cmake)
  list(GET names_macos_64 0 module_file)
  list(GET names_macos_64 1 platform_file)
  file(STRINGS ${PROJECT_SOURCE_DIR}/module/Brenlow.def export_lines REGEX "^[ \t]+[A-Za-z_]")
  file(STRINGS ${PROJECT_SOURCE_DIR}/module/steam_api.def import_lines REGEX "^[ \t]+[A-Za-z_]")
  foreach(kind export import)
    list(TRANSFORM ${kind}_lines STRIP)
    list(TRANSFORM ${kind}_lines PREPEND _ OUTPUT_VARIABLE ${kind}s)
  endforeach()
  brenlow_macho_stub(NAME system.tbd INSTALL_NAME /usr/lib/libSystem.B.dylib VERSION 1311 SYMBOLS dyld_stub_binder)
  brenlow_macho_stub(NAME platform.tbd INSTALL_NAME @loader_path/${platform_file} SYMBOLS ${imports})
  brenlow_macho_stub(NAME module.tbd INSTALL_NAME @rpath/${module_file} SYMBOLS ${exports})
  brenlow_macho_stub(NAME other.tbd INSTALL_NAME @rpath/libother_library.dylib SYMBOLS _OtherLibrary_Function)
  string(REPEAT 0 64 zeros)
  brenlow_build_note_source(${dir}/note_surface.cpp FILE ${module_file} TEXT "${BRENLOW_SURFACE_BUILD}"
    FORMAT Mach-O)
  brenlow_build_note_source(${dir}/note_sdk.cpp FILE ${module_file}
    TEXT "${BRENLOW_SDK_BUILD_PREFIX} standin_steam_api.h, Itanium ABI, SHA-256 ${zeros}" FORMAT Mach-O)

  set(source ${PROJECT_SOURCE_DIR}/tools/cli/tests/check_stub.c)
  set(tbd ${BRENLOW_MACHO_STUBS})
  set(outputs "")
  # macho_stub(role file ARCHITECTURES arches... OPTIONS options...): slices/role/<arch>/file
  # per architecture, joined into the file role.
  function(macho_stub role file)
    cmake_parse_arguments(PARSE_ARGV 2 stub "" "" "ARCHITECTURES;OPTIONS")
    set(slices "")
    set(commands "")
    foreach(arch ${stub_ARCHITECTURES})
      set(slice ${dir}/slices/${role}/${arch}/${file})
      list(APPEND commands COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}/slices/${role}/${arch}
        COMMAND ${BRENLOW_CLANG14} --target=${arch}-apple-macos11.0 -fuse-ld=lld -nostdlib -ffreestanding
                -nostdinc++ -O1 -o ${slice} ${source} ${stub_OPTIONS} ${tbd}/system.tbd)
      list(APPEND slices ${slice})
    endforeach()
    add_custom_command(OUTPUT ${dir}/${role}
      ${commands}
      COMMAND ${BRENLOW_LIPO} -create ${slices} -output ${dir}/${role}
      DEPENDS ${source} ${dir}/note_surface.cpp ${dir}/note_sdk.cpp
      VERBATIM)
    set(outputs ${outputs} ${dir}/${role} PARENT_SCOPE)
  endfunction()
  set(both x86_64 arm64)
  set(library -shared -Wl,-install_name,@rpath/${module_file} -DCHECK_STUB_MODULE ${tbd}/platform.tbd)
  set(platform -shared -Wl,-install_name,@loader_path/${platform_file} -DCHECK_STUB_PLATFORM)
  set(game -Wl,-e,_check_stub_main -DCHECK_STUB_PROGRAM)
  set(linked -DCHECK_STUB_LINKS_MODULE ${tbd}/module.tbd)
  macho_stub(module_surface ${module_file} ARCHITECTURES ${both} OPTIONS ${library} ${dir}/note_surface.cpp)
  macho_stub(module_sdk ${module_file} ARCHITECTURES ${both} OPTIONS ${library} ${dir}/note_sdk.cpp)
  macho_stub(module_x86_64 ${module_file} ARCHITECTURES x86_64 OPTIONS ${library} ${dir}/note_surface.cpp)
  macho_stub(module_renamed libOther.dylib ARCHITECTURES ${both} OPTIONS ${library} ${dir}/note_surface.cpp)
  macho_stub(module_other_import ${module_file} ARCHITECTURES ${both}
             OPTIONS ${library} ${dir}/note_surface.cpp -DCHECK_STUB_OTHER_IMPORT ${tbd}/other.tbd)
  macho_stub(platform_local ${platform_file} ARCHITECTURES ${both} OPTIONS ${platform} -DCHECK_STUB_LOCAL)
  macho_stub(platform_vendor ${platform_file} ARCHITECTURES ${both} OPTIONS ${platform})
  macho_stub(platform_x86_64 ${platform_file} ARCHITECTURES x86_64 OPTIONS ${platform})
  macho_stub(platform_lacking ${platform_file} ARCHITECTURES ${both} OPTIONS ${platform} -DCHECK_STUB_LACKING)
  macho_stub(program Game ARCHITECTURES ${both} OPTIONS ${game} ${linked} -Wl,-rpath,@executable_path/../Frameworks)
  macho_stub(program_macos Game ARCHITECTURES ${both} OPTIONS ${game} ${linked} -Wl,-rpath,@executable_path)
  macho_stub(program_no_rpath Game ARCHITECTURES ${both} OPTIONS ${game} ${linked})
  macho_stub(program_unlinked Game ARCHITECTURES ${both} OPTIONS ${game})
  macho_stub(program_arm64 Game ARCHITECTURES arm64 OPTIONS ${game} ${linked}
             -Wl,-rpath,@executable_path/../Frameworks)
  add_custom_target(brenlow_cli_check_stubs_macos ALL DEPENDS ${outputs})
  set(${out_var} ${dir} PARENT_SCOPE)
endfunction()
