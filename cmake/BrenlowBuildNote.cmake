# brenlow_build_note(target TEXT)
# An ELF library says what it is for as a Windows module's version resource
# does: a note section of its own (.note.brenlow, owner "Brenlow": the names
# and types are module/names.txt's), holding the project's version and TEXT
# (the resource's PlatformBuild value). It is allocated, so every strip keeps it. The compilers' and start
# files' .comment strings are removed from the file, which names no compiler.
function(brenlow_build_note target text)
  # One C string per text, and its size with the NUL, padded to four bytes.
  foreach(part OWNER VERSION BUILD)
    if(part STREQUAL "OWNER")
      set(value "${BRENLOW_NOTE_OWNER}")
    elseif(part STREQUAL "VERSION")
      set(value "${PROJECT_VERSION}")
    else()
      set(value "${text}")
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
  set(BRENLOW_NOTE_FILE "${CMAKE_SHARED_LIBRARY_PREFIX}${target}${CMAKE_SHARED_LIBRARY_SUFFIX}")
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_build_note.cpp)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/build_note.cpp.in ${source} @ONLY)
  target_sources(${target} PRIVATE ${source})
  set_property(TARGET ${target} PROPERTY BRENLOW_PLATFORM_BUILD "${text}")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} --remove-section=.comment $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
