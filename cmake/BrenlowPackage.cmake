# What we hand out on Windows and how: each binary's version resource and
# separate debug symbols, the install tree with its CMake package, and a ZIP
# of that tree. Any of the Windows builds (MinGW or MSVC ABI, 32 or 64 bits)
# gives the same tree:
#
#   bin/                <module>.dll, brenlow-cli.exe       components runtime, tools
#                       their debug symbols (a PDB from     component debug
#                       lld-link, <binary>.debug from MinGW)
#   include/            brenlow.h                           development
#   lib/                lib<module>.dll.a (MinGW)
#                       <module>.lib (MSVC)                 development
#   lib/cmake/Brenlow/  package config and version file     development
#   bindings/           the C#, Python, Node.js and LuaJIT  bindings
#                       bindings, with their READMEs
#   docs/, tools/cli/   the pages a user of the ZIP needs   documentation
#   README.md, LICENSE  the package's own README            runtime
#
# brenlow-cli is a MinGW program in either ABI's package: it binds the module
# by name, so it works beside any of them. The package is of one of two
# kinds. A build to our surface header serves only platform libraries built
# to it: its package is the developer kit (devkit), which also holds the
# local platform's steam_api.dll (steam_api64.dll) and the sample host in
# bin/, and the local platform's page in localsteam/ (component devkit), and
# is never shipped. A build against the platform's SDK is what ships (steam):
# it never holds the local platform, as a game deploys the platform's own
# library.
#
# A native build (without sanitizers) gives the Linux form of the same, in a
# tarball of that tree (the archive Linux users unpack, with tools every
# system has, and which keeps each file's mode):
#
#   lib/                libBrenlow.so (its soname), its     runtime
#                       .debug file                         debug
#                       libsteam_api.so and its .debug      devkit
#   include/, lib/cmake/Brenlow/, bindings/, docs/, tools/cli/, README.md,
#   LICENSE             as on Windows
#
# The module finds the platform library beside itself ($ORIGIN), as games
# ship the two, so both sit in lib/.

include(CMakePackageConfigHelpers)

set(BRENLOW_PACKAGE_TEMPLATES ${CMAKE_CURRENT_LIST_DIR})
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE BRENLOW_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
string(REGEX REPLACE "^Copyright \\(c\\) [0-9]+ " "" BRENLOW_AUTHORS "${BRENLOW_COPYRIGHT}")

# The package is named for its module's ABI. A build that tests a module and
# package made by another build is told theirs.
if(NOT DEFINED BRENLOW_PACKAGE_ABI)
  if(MSVC)
    set(BRENLOW_PACKAGE_ABI msvc)
  elseif(WIN32)
    set(BRENLOW_PACKAGE_ABI mingw)
  elseif(BRENLOW_BINARY_FORMAT STREQUAL "Mach-O")
    set(BRENLOW_PACKAGE_ABI universal)
  else()
    set(BRENLOW_PACKAGE_ABI ${CMAKE_SYSTEM_PROCESSOR})
  endif()
endif()
# And for its kind (above): a build given the platform SDK's header
# (module/CMakeLists.txt checks the rest of it) makes what ships.
if(NOT DEFINED BRENLOW_PACKAGE_KIND)
  if(BRENLOW_PLATFORM_HEADER)
    set(BRENLOW_PACKAGE_KIND steam)
  elseif(BRENLOW_BINARY_FORMAT STREQUAL "Mach-O")
    # No local platform is built for macOS to make a developer kit with.
    set(BRENLOW_PACKAGE_KIND surface)
  else()
    set(BRENLOW_PACKAGE_KIND devkit)
  endif()
endif()
set(BRENLOW_PACKAGE_FILE_NAME
    ${PROJECT_NAME}-${PROJECT_VERSION}-${BRENLOW_PACKAGE_SYSTEM}-${BRENLOW_PACKAGE_ABI}-${BRENLOW_PACKAGE_KIND})
# Neither is needed to build the module: llvm-dlltool makes the other ABI's
# import library, Python writes the ZIPs and tarballs again (below) so that
# they are the same bytes from every build. Without them the package has its
# linker's import library alone, in CPack's own archive.
find_program(BRENLOW_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
find_package(Python3 COMPONENTS Interpreter)
if(BRENLOW_BINARY_FORMAT STREQUAL "PE" AND NOT BRENLOW_LLVM_DLLTOOL)
  message(STATUS "No llvm-dlltool: the package holds no import library for the other ABI")
endif()
if(NOT Python3_Interpreter_FOUND)
  message(STATUS "No Python: the packages are CPack's own, not the same bytes from every build")
endif()

# The time stamped into what ships (the PE headers, the export directory, the
# ZIPs' entries), the same for every build of one commit, so that two builds
# of it give the same bytes. The first of:
#   - SOURCE_DATE_EPOCH, if the caller sets it;
#   - the time of the commit the sources are (git log -1 --format=%ct), when
#     they are the top of a repository of their own: never the time of one
#     they happen to be unpacked in;
#   - the file SOURCE_DATE_EPOCH at the top of the sources, which the source
#     ZIP carries in place of the repository;
#   - 2026-01-01 00:00 UTC, for sources with none of these.
# A build given it (-DBRENLOW_SOURCE_DATE_EPOCH=...) keeps it. The tools that
# read it are given it on their own steps: nothing needs it in the caller's
# environment.
set(BRENLOW_EPOCH_FILE_NAME SOURCE_DATE_EPOCH)
set(BRENLOW_SOURCES_ARE_A_REPOSITORY OFF)
find_package(Git QUIET)
if(GIT_EXECUTABLE)
  execute_process(COMMAND ${GIT_EXECUTABLE} rev-parse --show-toplevel --git-path logs/HEAD
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE git_paths RESULT_VARIABLE status
    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0)
    string(REPLACE "\n" ";" git_paths "${git_paths}")
    list(GET git_paths 0 git_top)
    list(GET git_paths 1 git_log)
    # git answers the resolved path: a source folder reached through a
    # symbolic link is the same folder.
    file(REAL_PATH ${git_top} git_top)
    file(REAL_PATH ${PROJECT_SOURCE_DIR} real_source_dir)
    if(git_top STREQUAL real_source_dir)
      set(BRENLOW_SOURCES_ARE_A_REPOSITORY ON)
    endif()
  endif()
endif()
if(NOT DEFINED BRENLOW_SOURCE_DATE_EPOCH)
  set(epoch_from "no repository of its own, no ${BRENLOW_EPOCH_FILE_NAME} file: a fixed time")
  set(BRENLOW_SOURCE_DATE_EPOCH 1767225600)
  set(epoch_file ${PROJECT_SOURCE_DIR}/${BRENLOW_EPOCH_FILE_NAME})
  set(commit_time "")
  if(BRENLOW_SOURCES_ARE_A_REPOSITORY)
    execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%ct
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE commit_time RESULT_VARIABLE status
      ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  endif()
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch_from "SOURCE_DATE_EPOCH")
    set(BRENLOW_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
  elseif(commit_time MATCHES "^[0-9]+$")
    set(epoch_from "the commit's time")
    set(BRENLOW_SOURCE_DATE_EPOCH ${commit_time})
    # A new commit or checkout configures again, for its own time.
    get_filename_component(git_log ${git_log} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
    if(EXISTS ${git_log})
      set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${git_log})
    endif()
  elseif(EXISTS ${epoch_file})
    file(STRINGS ${epoch_file} file_time LIMIT_COUNT 1)
    if(NOT file_time MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${epoch_file} holds no time in seconds since 1970: \"${file_time}\"")
    endif()
    set(epoch_from "the file ${BRENLOW_EPOCH_FILE_NAME}")
    set(BRENLOW_SOURCE_DATE_EPOCH ${file_time})
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${epoch_file})
  endif()
  message(STATUS "Time stamped into the package: ${BRENLOW_SOURCE_DATE_EPOCH} (${epoch_from})")
endif()
set(BRENLOW_WITH_EPOCH ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${BRENLOW_SOURCE_DATE_EPOCH})
set(BRENLOW_SOURCE_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-source)

# brenlow_version_resource(target type description platform_build)
# The version resource of brenlow_shipped_binary, for a Windows binary.
function(brenlow_version_resource target type description platform_build)
  set(BRENLOW_RC_TARGET ${target})
  set(BRENLOW_RC_DESCRIPTION ${description})
  set(BRENLOW_RC_PLATFORM_BUILD "")
  if(platform_build)
    set(BRENLOW_RC_PLATFORM_BUILD "      VALUE \"PlatformBuild\",    \"${platform_build}\"")
  endif()
  if(type STREQUAL "EXECUTABLE")
    set(BRENLOW_RC_FILE_TYPE 1)
  else()
    set(BRENLOW_RC_FILE_TYPE 2)
  endif()
  set(resource ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${BRENLOW_PACKAGE_TEMPLATES}/version.rc.in ${resource}.in @ONLY)
  file(GENERATE OUTPUT ${resource} INPUT ${resource}.in TARGET ${target})
  target_sources(${target} PRIVATE ${resource})
endfunction()

# brenlow_shipped_binary(target DESCRIPTION text [PLATFORM_BUILD text])
# Gives a Windows binary we hand out its version resource (with a
# PlatformBuild value when PLATFORM_BUILD says what it was built for), and
# moves any shipped binary's debug symbols into a file of their own beside
# it, leaving none inside. The target's BRENLOW_DEBUG_FILE names that file.
# Binary and debug file come out the same from any build of one commit: no
# build folder, time or random value goes into them (the version resource
# holds no date either).
function(brenlow_shipped_binary target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "DESCRIPTION;PLATFORM_BUILD" "")
  get_target_property(type ${target} TYPE)
  if(BRENLOW_BINARY_FORMAT STREQUAL "PE")
    brenlow_version_resource(${target} ${type} "${arg_DESCRIPTION}" "${arg_PLATFORM_BUILD}")
  endif()

  if(MSVC)
    # lld-link (as Microsoft's linker) writes the symbols to a PDB, and the
    # binary keeps only a debug directory naming that PDB by its file name
    # (not the build's path) and its identity, by which debuggers and symbol
    # servers find and match it. /DEBUG would turn off the unused-code removal
    # and folding of a release link, so they are asked for again.
    set_property(TARGET ${target} PROPERTY MSVC_DEBUG_INFORMATION_FORMAT Embedded)
    target_link_options(${target} PRIVATE /DEBUG /OPT:REF /OPT:ICF /PDBALTPATH:%_PDB%)
    # The same bytes from another build folder: the header and the debug
    # directory are stamped with the commit's time, not the clock (lld-link
    # takes the PDB's GUID from a hash of the output by itself; /Brepro would
    # also do for the time, but adds a second debug directory entry); the
    # objects name "." for the folder they were compiled in, and the PDB a
    # fixed folder for the objects' relative paths. The sources keep their
    # absolute paths, and clang 14 writes each compile's command line, with
    # the source folder's include paths, into the PDB, with no switch to
    # leave it out: the same bytes need the same source folder. Those options
    # are clang-cl's and lld-link's own: Microsoft's compiler is given only
    # /Brepro, which it knows too.
    target_compile_options(${target} PRIVATE /Brepro)
    if(CMAKE_C_COMPILER_ID STREQUAL "Clang")
      target_compile_options(${target} PRIVATE -fdebug-compilation-dir=. /clang:-fcoverage-compilation-dir=.)
    endif()
    if(CMAKE_LINKER MATCHES "lld-link")
      target_link_options(${target} PRIVATE /timestamp:${BRENLOW_SOURCE_DATE_EPOCH} /pdbsourcepath:C:/brenlow)
    endif()
    set_property(TARGET ${target} PROPERTY BRENLOW_DEBUG_FILE $<TARGET_PDB_FILE:${target}>)
  else()
    # Linked with its symbols, which are then copied out and stripped; the
    # binary keeps a .gnu_debuglink (the debug file's name and checksum) by
    # which debuggers find them. -g leaves the generated code as it is.
    #
    # The same bytes from any source and build folder: ld and objcopy stamp
    # a PE header (ld the export directory too) with SOURCE_DATE_EPOCH in
    # place of the clock (an ELF file holds no time; its build id is a hash
    # of what is linked), and the debug information names both the source
    # folder and the build folder (the compiler's folder, DW_AT_comp_dir) ".",
    # so that a debugger started in the source folder finds the sources. The
    # build folder's map comes last, so that it wins for a build folder inside
    # the sources.
    #
    # A target of another folder, which takes no POST_BUILD step from here,
    # ships a copy made in shipped/ instead, named by its BRENLOW_SHIPPED_FILE.
    target_compile_options(${target} PRIVATE -g
      -ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
    set_target_properties(${target} PROPERTIES
      C_LINKER_LAUNCHER "${BRENLOW_WITH_EPOCH}" CXX_LINKER_LAUNCHER "${BRENLOW_WITH_EPOCH}")
    get_target_property(target_folder ${target} SOURCE_DIR)
    set(binary $<TARGET_FILE:${target}>)
    set(copy "")
    if(NOT target_folder STREQUAL CMAKE_CURRENT_SOURCE_DIR)
      set(binary ${PROJECT_BINARY_DIR}/shipped/${target})
      set(copy COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${binary})
      set_property(TARGET ${target} PROPERTY BRENLOW_SHIPPED_FILE ${binary})
    endif()
    set(split ${copy}
      COMMAND ${BRENLOW_WITH_EPOCH} ${CMAKE_OBJCOPY} --only-keep-debug ${binary} ${binary}.debug
      COMMAND ${BRENLOW_WITH_EPOCH} ${CMAKE_OBJCOPY} --strip-all ${binary}
      COMMAND ${BRENLOW_WITH_EPOCH} ${CMAKE_OBJCOPY} --add-gnu-debuglink=${binary}.debug ${binary}
      COMMENT "Moving the debug symbols of ${target} into a file of their own"
      VERBATIM)
    if(copy)
      add_custom_command(OUTPUT ${binary} ${binary}.debug ${split} DEPENDS ${target})
      add_custom_target(${target}_shipped ALL DEPENDS ${binary})
    else()
      add_custom_command(TARGET ${target} POST_BUILD ${split})
    endif()
    set_property(TARGET ${target} PROPERTY BRENLOW_DEBUG_FILE ${binary}.debug)
  endif()
endfunction()

# brenlow_package(MODULE target [PROGRAMS targets...] [DEVKIT targets...])
# The install rules and the archive, for the module (on Windows its
# BRENLOW_EXPORT_LIST naming its .def file), the programs that ship beside
# it, and those only the developer kit holds beside them (the local platform,
# the sample host), given to a devkit package alone: each a shipped binary,
# or an imported program made by another build with its BRENLOW_DEBUG_FILE
# set. The binaries go beside a Windows host's executable (bin/), or, on
# Linux, beside the module in lib/, where it finds the platform library.
function(brenlow_package)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "MODULE" "PROGRAMS;DEVKIT")
  set(module ${arg_MODULE})
  if(WIN32)
    set(binary_dir bin)
  else()
    set(binary_dir lib)
  endif()

  # Every shared library and program 755, every other file 644, on every
  # host: CMake installs a shared library 644 where CMAKE_INSTALL_SO_NO_EXE
  # is on (Debian's hosts), and the archives keep the installed modes.
  set(executable_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  get_target_property(module_is_imported ${module} IMPORTED)
  if(module_is_imported)
    # The universal file a Mach-O build joins from its slices.
    install(PROGRAMS $<TARGET_FILE:${module}> DESTINATION lib COMPONENT runtime)
  else()
    install(TARGETS ${module}
      RUNTIME DESTINATION bin PERMISSIONS ${executable_mode} COMPONENT runtime
      LIBRARY DESTINATION lib PERMISSIONS ${executable_mode} COMPONENT runtime
      ARCHIVE DESTINATION lib COMPONENT development)
  endif()
  foreach(component tools devkit)
    set(programs ${arg_PROGRAMS})
    if(component STREQUAL "devkit")
      set(programs ${arg_DEVKIT})
    endif()
    foreach(program ${programs})
      get_target_property(shipped ${program} BRENLOW_SHIPPED_FILE)
      if(NOT shipped)
        set(shipped $<TARGET_FILE:${program}>)
      endif()
      install(PROGRAMS ${shipped} DESTINATION ${binary_dir} COMPONENT ${component})
    endforeach()
  endforeach()
  foreach(binary ${module} ${arg_PROGRAMS} ${arg_DEVKIT})
    get_target_property(debug_file ${binary} BRENLOW_DEBUG_FILE)
    if(debug_file)
      install(FILES ${debug_file} DESTINATION ${binary_dir} COMPONENT debug)
    endif()
  endforeach()

  # The pages someone with the ZIP alone needs, and what a host copies of each
  # binding, each where it is in the sources, so that their links hold.
  foreach(page docs/integrating.md docs/packaging.md tools/cli/README.md)
    get_filename_component(folder ${page} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/${page} DESTINATION ${folder} COMPONENT documentation)
  endforeach()
  # A developer kit is for trying the module before it ships: it holds the
  # pages on shipping and on what goes wrong too.
  if(arg_DEVKIT)
    install(FILES ${PROJECT_SOURCE_DIR}/localsteam/README.md DESTINATION localsteam COMPONENT devkit)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/shipping.md ${PROJECT_SOURCE_DIR}/docs/troubleshooting.md
                  ${PROJECT_SOURCE_DIR}/docs/failure-testing.md
      DESTINATION docs COMPONENT devkit)
  endif()
  foreach(file csharp/Brenlow.cs csharp/README.md python/brenlow.py python/README.md
               node/index.js node/index.d.ts node/package.json node/package-lock.json node/README.md
               lua/brenlow.lua lua/README.md)
    get_filename_component(folder ${file} DIRECTORY)
    install(FILES ${PROJECT_SOURCE_DIR}/bindings/${file} DESTINATION bindings/${folder} COMPONENT bindings)
  endforeach()

  # Both ABIs' import libraries, whichever built the module: the linker's
  # own, and the other made from the export list. An ELF module is linked
  # against as it is.
  get_target_property(exports ${module} BRENLOW_EXPORT_LIST)
  get_target_property(module_binary_dir ${module} BINARY_DIR)
  if(MSVC)
    set(other_import_library ${module_binary_dir}/lib${module}.dll.a)
  else()
    set(other_import_library ${module_binary_dir}/${module}.lib)
  endif()
  if(BRENLOW_BINARY_FORMAT STREQUAL "PE" AND BRENLOW_LLVM_DLLTOOL)
    add_custom_command(OUTPUT ${other_import_library}
      COMMAND ${BRENLOW_LLVM_DLLTOOL} -m ${BRENLOW_DLLTOOL_MACHINE} -D $<TARGET_FILE_NAME:${module}> -d ${exports}
              -l ${other_import_library}
      DEPENDS ${exports}
      COMMENT "Import library of ${module} for the other ABI"
      VERBATIM)
    add_custom_target(${module}_other_import_library ALL DEPENDS ${other_import_library})
    install(FILES ${other_import_library} DESTINATION lib COMPONENT development)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/include/brenlow.h DESTINATION include COMPONENT development)

  # The package's config, and its README (below), in their PE, Mach-O or
  # ELF form.
  set(BRENLOW_MODULE ${module})
  if(BRENLOW_BINARY_FORMAT STREQUAL "PE")
    set(BRENLOW_MODULE_FILE ${module}${CMAKE_SHARED_LIBRARY_SUFFIX})
    set(form "")
  elseif(BRENLOW_BINARY_FORMAT STREQUAL "Mach-O")
    set(BRENLOW_MODULE_FILE ${CMAKE_SHARED_LIBRARY_PREFIX}${module}${CMAKE_SHARED_LIBRARY_SUFFIX})
    set(BRENLOW_PLATFORM_FILE ${BRENLOW_STEAM_API_FILE})
    set(form _macho)
  else()
    set(BRENLOW_MODULE_FILE ${CMAKE_SHARED_LIBRARY_PREFIX}${module}${CMAKE_SHARED_LIBRARY_SUFFIX})
    set(BRENLOW_PLATFORM_FILE ${CMAKE_SHARED_LIBRARY_PREFIX}${BRENLOW_STEAM_API}${CMAKE_SHARED_LIBRARY_SUFFIX})
    set(form _elf)
    # The README's CMake snippet is the Linux one of docs/packaging.md, which
    # package.consumer builds; its generator expressions are text there.
    set(page ${PROJECT_SOURCE_DIR}/docs/packaging.md)
    file(READ ${page} snippet)
    string(FIND "${snippet}" "\n## Linux\n" at)
    string(SUBSTRING "${snippet}" ${at} -1 snippet)
    string(FIND "${snippet}" "```cmake\n" at)
    math(EXPR at "${at} + 9")
    string(SUBSTRING "${snippet}" ${at} -1 snippet)
    string(FIND "${snippet}" "\n```\n" at)
    string(SUBSTRING "${snippet}" 0 ${at} snippet)
    string(REPLACE "$<" "$<1:$><" BRENLOW_README_CMAKE_SNIPPET "${snippet}")
    set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${page})
  endif()
  set(BRENLOW_BIN_DIR bin)
  set(BRENLOW_INCLUDE_DIR include)
  set(BRENLOW_LIB_DIR lib)
  set(config_dir lib/cmake/${PROJECT_NAME})
  configure_package_config_file(${BRENLOW_PACKAGE_TEMPLATES}/BrenlowConfig${form}.cmake.in
    ${PROJECT_BINARY_DIR}/package/${PROJECT_NAME}Config.cmake
    INSTALL_DESTINATION ${config_dir}
    PATH_VARS BRENLOW_BIN_DIR BRENLOW_INCLUDE_DIR BRENLOW_LIB_DIR)
  # Below 1.0 a new minor version may change the interface. Those rules
  # follow the check of the system, in BrenlowConfigVersion.cmake.in.
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/version_rules.cmake
    COMPATIBILITY SameMinorVersion)
  file(READ ${PROJECT_BINARY_DIR}/package/version_rules.cmake BRENLOW_VERSION_RULES)
  configure_file(${BRENLOW_PACKAGE_TEMPLATES}/BrenlowConfigVersion.cmake.in
    ${PROJECT_BINARY_DIR}/package/${PROJECT_NAME}ConfigVersion.cmake @ONLY)
  install(FILES
      ${PROJECT_BINARY_DIR}/package/${PROJECT_NAME}Config.cmake
      ${PROJECT_BINARY_DIR}/package/${PROJECT_NAME}ConfigVersion.cmake
    DESTINATION ${config_dir} COMPONENT development)
  # The package's own README, for its kind, naming what this one holds.
  if(MSVC)
    set(BRENLOW_README_ABI "Microsoft's ABI")
    set(BRENLOW_README_MODULE_DEBUG ${module}.pdb)
  elseif(WIN32)
    set(BRENLOW_README_ABI "the MinGW-w64 ABI")
    set(BRENLOW_README_MODULE_DEBUG ${module}.dll.debug)
  endif()
  set(BRENLOW_README_brenlow-cli "the command-line host")
  set(BRENLOW_README_sample_host "the sample host: one session, each call printed")
  set(BRENLOW_README_steam_api "the local platform: [localsteam/README.md](localsteam/README.md)")
  set(BRENLOW_README_PROGRAMS "")
  foreach(program ${arg_PROGRAMS} ${arg_DEVKIT})
    string(APPEND BRENLOW_README_PROGRAMS
      "| `${binary_dir}/$<TARGET_FILE_NAME:${program}>`, its `.debug` | ${BRENLOW_README_${program}} |\n")
  endforeach()
  set(readme ${PROJECT_BINARY_DIR}/package/README.md)
  set(kind_readme ${BRENLOW_PACKAGE_TEMPLATES}/package_readme${form}_${BRENLOW_PACKAGE_KIND}.md.in)
  file(READ ${kind_readme} BRENLOW_README_KIND)
  string(CONFIGURE "${BRENLOW_README_KIND}" BRENLOW_README_KIND @ONLY)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kind_readme})
  configure_file(${BRENLOW_PACKAGE_TEMPLATES}/package_readme${form}.md.in ${readme}.in @ONLY)
  file(GENERATE OUTPUT ${readme} INPUT ${readme}.in)
  install(FILES ${readme} ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . COMPONENT runtime)

  # A ZIP for Windows, a tarball elsewhere.
  if(WIN32)
    set(CPACK_GENERATOR ZIP)
  else()
    set(CPACK_GENERATOR TGZ)
  endif()
  set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
  set(CPACK_PACKAGE_VENDOR ${BRENLOW_AUTHORS})
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
  set(CPACK_PACKAGE_FILE_NAME ${BRENLOW_PACKAGE_FILE_NAME})
  set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)
  # Beside each package, <package>.sha256: its SHA-256 and file name, as
  # sha256sum -c reads them, of the ZIP as it is handed out (written again).
  set(CPACK_PACKAGE_CHECKSUM SHA256)
  # The values reach the CPack configuration as they are written here.
  set(CPACK_VERBATIM_VARIABLES ON)

  # The sources' ZIP (cpack --config CPackSourceConfig.cmake): the source
  # folder without the build folders in build/ (trees and Wine prefixes) or
  # .git, and, when the sources are a repository of their own, without the
  # files git does not track (cmake/BrenlowZip.cmake leaves them out when it
  # writes the ZIP). It carries the time stamped in here in its file
  # SOURCE_DATE_EPOCH, so that a build of it gives the same bytes.
  set(CPACK_SOURCE_GENERATOR ZIP)
  set(CPACK_SOURCE_PACKAGE_FILE_NAME ${BRENLOW_SOURCE_PACKAGE_FILE_NAME})
  string(REGEX REPLACE "([][+.*?()^$|\\])" "\\\\\\1" source_pattern "${PROJECT_SOURCE_DIR}")
  set(CPACK_SOURCE_IGNORE_FILES "^${source_pattern}/build/" "^${source_pattern}/\\.git(/|$)")
  set(CPACK_BRENLOW_SOURCE_DIR ${PROJECT_SOURCE_DIR})
  set(CPACK_BRENLOW_GIT "")
  if(BRENLOW_SOURCES_ARE_A_REPOSITORY)
    set(CPACK_BRENLOW_GIT ${GIT_EXECUTABLE})
  endif()
  set(CPACK_BRENLOW_EPOCH_FILE_NAME ${BRENLOW_EPOCH_FILE_NAME})

  # Every ZIP and tarball is written again, entries sorted and stamped with
  # the commit's time, by cmake/BrenlowZip.cmake.
  set(CPACK_BRENLOW_SOURCE_DATE_EPOCH ${BRENLOW_SOURCE_DATE_EPOCH})
  if(Python3_Interpreter_FOUND)
    set(CPACK_POST_BUILD_SCRIPTS ${BRENLOW_PACKAGE_TEMPLATES}/BrenlowZip.cmake)
    set(CPACK_BRENLOW_PYTHON ${Python3_EXECUTABLE})
    set(CPACK_BRENLOW_ARCHIVE_WRITER ${BRENLOW_PACKAGE_TEMPLATES}/brenlow_archive.py)
  endif()
  include(CPack)
endfunction()
