# The stand-in SDK's macOS half (tests/standin_sdk/CMakeLists.txt includes it
# in a Mach-O build): its universal libsteam_api.dylib, built with no runtime
# as a release's is and found beside whatever loads it, and the module built
# against it as an integrator builds theirs. Nothing here runs either: the
# module's contract is read from its file (tests/macho_contract).
brenlow_macho_library(standin_platform OUTPUT_NAME ${BRENLOW_STEAM_API} DIRECTORY ${release}
  INSTALL_NAME_DIR @loader_path SOURCES standin_platform.cpp)
target_include_directories(standin_platform.settings INTERFACE include ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_definitions(standin_platform.settings INTERFACE STANDIN_PLATFORM_BUILDING)
set(platform_library ${release}/${BRENLOW_STEAM_API_FILE})

set(toolchain -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
set(sdk_variables
  -DBRENLOW_PLATFORM_INCLUDE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/include
  -DBRENLOW_PLATFORM_IMPORT_LIBRARY=${platform_library})
set(standin_module_folder ${CMAKE_CURRENT_BINARY_DIR}/standin_module)
standin_module(standin_module standin_steam_api.h BUILD_BYPRODUCTS ${standin_module_folder}/bin/lib${BRENLOW_MODULE}.dylib)
set(BRENLOW_STANDIN_MODULE ${standin_module_folder}/bin/lib${BRENLOW_MODULE}.dylib PARENT_SCOPE)
set(BRENLOW_STANDIN_PLATFORM ${platform_library} PARENT_SCOPE)

# What the module built on it says it was built for, in a slice's build note.
platform_build_test(${BRENLOW_MODULE}.x86_64_build_note.cpp "Itanium ABI")

# The package the SDK build makes, the one a macOS game ships: named for it,
# the universal module alone.
standin_package_test(${standin_archive}.tar.gz)
