# velm_add_library(NAME <target> [DEPS <targets>...])
#   The library of one subsystem folder: every .cpp below the calling folder, headers included as
#   "<subsystem>/<File>.h" from src/. Shared and linked with --no-undefined, so a wrong-way dependency
#   fails at link time.
function(velm_add_library)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;PRIVATE_DEPS;EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.c)
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  if(NOT sources)
    # A subsystem whose first sources have not landed yet: headers only.
    add_library(${ARG_NAME} INTERFACE)
    target_include_directories(${ARG_NAME} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${ARG_NAME} SHARED ${sources})
  target_include_directories(${ARG_NAME} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} velm_warnings)
  if(NOT VELM_SANITIZE AND NOT VELM_FUZZ)
    target_link_options(${ARG_NAME} PRIVATE -Wl,--no-undefined)
  endif()
endfunction()

# velm_add_test(<name> SOURCES <files>... LIBS <targets>... [LABELS <labels>...])
#   One GoogleTest executable; its cases are registered with CTest one by one. Label "gl" marks tests
#   that need a display (the test script starts Xvfb), "nosan" tests left out of the sanitizer run,
#   "slow" tests the quick run skips; "tsan" (here or through velm_tsan_test) puts the program into the
#   thread-sanitizer pass.
function(velm_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} velm_test_paths velm_warnings GTest::gtest GTest::gmock
                        GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # A test that draws keeps two of ctest's slots (the software GL driver runs threads of its own), so
  # the test script can offer twice the cores as slots and tests that mostly wait fill the gaps.
  set(processors 1)
  if("gl" IN_LIST ARG_LABELS)
    set(processors 2)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT} PROCESSORS ${processors})
  set_target_properties(${name} PROPERTIES VELM_TEST_LABELS "${ARG_LABELS}")  # for velm_tsan_test
  if("tsan" IN_LIST ARG_LABELS)  # labelled directly: the thread-sanitizer pass must build it too
    set_property(GLOBAL APPEND PROPERTY VELM_TSAN_TESTS ${name})
  endif()
  if(ARG_LABELS)
    # Discovery passes only one value per property through, so the labels are set by a script that
    # runs after the discovered tests have been added.
    set(labelScript ${CMAKE_CURRENT_BINARY_DIR}/${name}Labels.cmake)
    file(WRITE ${labelScript}
         "foreach(test IN LISTS ${name}_TESTS)\n"
         "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${ARG_LABELS}\")\n"
         "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labelScript})
  endif()
endfunction()

# velm_add_fuzzer(<name> SOURCES <files>... LIBS <targets>...)
#   A libFuzzer target; scripts/test.sh runs it briefly on its corpus in fuzz/corpus/<name>.
function(velm_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set_property(GLOBAL APPEND PROPERTY VELM_FUZZERS ${name})
endfunction()

# velm_tsan_test(<name>)
#   Adds the label "tsan" to every case of the test program <name> (made by velm_add_test before):
#   programs whose threads share data. The test script builds just these (listed in
#   <build>/tsan-tests.txt) with the thread sanitizer and runs the cases labelled tsan.
function(velm_tsan_test name)
  set_property(GLOBAL APPEND PROPERTY VELM_TSAN_TESTS ${name})
  # CTest's scripts can only replace labels, so the program's own labels are written again.
  get_target_property(labels ${name} VELM_TEST_LABELS)
  if(NOT labels)
    set(labels "")
  endif()
  list(APPEND labels tsan)
  set(labelScript ${CMAKE_CURRENT_BINARY_DIR}/${name}TsanLabel.cmake)
  file(WRITE ${labelScript}
       "foreach(test IN LISTS ${name}_TESTS)\n"
       "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${labels}\")\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labelScript})
endfunction()
