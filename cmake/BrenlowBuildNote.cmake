# brenlow_build_note(target TEXT)
# An ELF or Mach-O library says what it is for as a Windows module's version
# resource does: a section of its own holding, in an ELF note's layout, the
# owner, the project's version and TEXT (the resource's PlatformBuild value):
# the names and types are module/names.txt's. In ELF it is the allocated note
# section .note.brenlow, in Mach-O the section __brenlow_note of the __TEXT
# segment: loaded, so every strip keeps it. The compilers' and start files'
# .comment strings are removed from an ELF file, which then names no compiler.
function(brenlow_build_note target text)
  get_target_property(file_name ${target} OUTPUT_NAME)
  if(NOT file_name)
    set(file_name ${target})
  endif()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_build_note.cpp)
  brenlow_build_note_source(${source} TEXT "${text}" FORMAT ${BRENLOW_BINARY_FORMAT}
    FILE "${CMAKE_SHARED_LIBRARY_PREFIX}${file_name}${CMAKE_SHARED_LIBRARY_SUFFIX}")
  target_sources(${target} PRIVATE ${source})
  set_property(TARGET ${target} PROPERTY BRENLOW_PLATFORM_BUILD "${text}")
  if(BRENLOW_BINARY_FORMAT STREQUAL "ELF")
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:${target}>
      VERBATIM)
  endif()
endfunction()

# brenlow_build_note_source(source FILE name TEXT text FORMAT format)
# Writes the note's source for a file called name of format (ELF or Mach-O):
# what brenlow_build_note compiles into a library, and brenlow-cli's tests
# into their Mach-O stand-ins in any build.
function(brenlow_build_note_source source)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FILE;TEXT;FORMAT" "")
  # One C string per text, and its size with the NUL, padded to four bytes.
  foreach(part OWNER VERSION BUILD)
    if(part STREQUAL "OWNER")
      set(value "${BRENLOW_NOTE_OWNER}")
    elseif(part STREQUAL "VERSION")
      set(value "${PROJECT_VERSION}")
    else()
      set(value "${arg_TEXT}")
    endif()
    string(LENGTH "${value}" length)
    math(EXPR size "${length} + 1")
    math(EXPR space "(${size} + 3) / 4 * 4")
    string(REPLACE "\\" "\\\\" value "${value}")
    string(REPLACE "\"" "\\\"" value "${value}")
    set(BRENLOW_NOTE_${part} "${value}")
    set(BRENLOW_NOTE_${part}_SIZE ${size})
    set(BRENLOW_NOTE_${part}_SPACE ${space})
  endforeach()
  set(BRENLOW_NOTE_FILE "${arg_FILE}")
  if(arg_FORMAT STREQUAL "Mach-O")
    set(BRENLOW_NOTE_SECTION "${names_note_section_macho}")
  else()
    set(BRENLOW_NOTE_SECTION "${names_note_section}")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/build_note.cpp.in ${source} @ONLY)
endfunction()
