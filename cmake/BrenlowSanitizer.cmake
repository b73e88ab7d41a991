# The sanitizers a native build is made with (the presets native-sanitize,
# native-tsan and native-fuzz set them): a list of address, undefined, thread
# and fuzzer, empty for none. Everything the build compiles, GoogleTest too,
# is instrumented, and every program and library links the sanitizers'
# runtimes. fuzzer instruments the code for libFuzzer; only the fuzzer's own
# program (tests/fuzz, built when fuzzer is on) links libFuzzer and its main.
set(BRENLOW_SANITIZER "" CACHE STRING
    "Sanitizers to build with: a list of address, undefined, thread, fuzzer (empty: none)")
foreach(sanitizer IN LISTS BRENLOW_SANITIZER)
  if(NOT sanitizer MATCHES "^(address|undefined|thread|fuzzer)$")
    message(FATAL_ERROR "BRENLOW_SANITIZER: no sanitizer \"${sanitizer}\" here "
                        "(address, undefined, thread, fuzzer)")
  endif()
endforeach()

if(BRENLOW_SANITIZER)
  set(compiled ${BRENLOW_SANITIZER})
  list(TRANSFORM compiled REPLACE "^fuzzer$" fuzzer-no-link)
  list(JOIN compiled "," compiled)
  set(linked ${BRENLOW_SANITIZER})
  list(REMOVE_ITEM linked fuzzer)
  list(JOIN linked "," linked)
  set(flags "-fsanitize=${compiled}")
  # A finding ends the program, where these sanitizers could carry on past it.
  if("address" IN_LIST BRENLOW_SANITIZER OR "undefined" IN_LIST BRENLOW_SANITIZER)
    string(APPEND flags " -fno-sanitize-recover=all")
  endif()
  # Whole stacks in the reports.
  string(APPEND flags " -fno-omit-frame-pointer")
  string(APPEND CMAKE_C_FLAGS " ${flags}")
  string(APPEND CMAKE_CXX_FLAGS " ${flags}")
  string(APPEND CMAKE_EXE_LINKER_FLAGS " -fsanitize=${linked}")
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " -fsanitize=${linked}")
  unset(compiled)
  unset(linked)
  unset(flags)
endif()
