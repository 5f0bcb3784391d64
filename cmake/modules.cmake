# zorvo_own_headers(TARGET SCOPE): the target sees src/ through a folder of the build that holds
# only its own source folder (include/<target>/app -> src/app), so that its files, and those of
# whatever links it, include "app/x.h" as from src/ but find no header of a module they do not
# link. A folder inside another module's folder (platform/linux, app/program) is still seen
# through its parent; scripts/lib/check-layers holds those includes to the layers.
function(zorvo_own_headers name scope)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/src ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${PROJECT_BINARY_DIR}/include/${name})
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${folder} SYMBOLIC)
  target_include_directories(${name} ${scope} ${root})
endfunction()

# zorvo_module(NAME SOURCES ... DEPS ...): one static library per source folder.
function(zorvo_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  zorvo_own_headers(${name} PUBLIC)
  target_link_libraries(${name} PUBLIC ${M_DEPS})
endfunction()

# How GoogleTest binaries are registered with CTest. Their tests are listed when CTest runs, not
# right after linking: running a binary the moment the linker closes it fails now and then with
# "Text file busy" (a compiler forked beside it still holds the file open), which stopped a
# parallel build for no fault of the code. A parameterised case is registered under the name its
# table gives it, without the value of its parameter: that value is often raw bytes that change
# from build to build.
set(zorvo_test_discovery DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)

# zorvo_unit_test(NAME SOURCES ... DEPS ...): one GoogleTest binary, registered with CTest.
function(zorvo_unit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest_main GTest::gmock)
  gtest_discover_tests(${name} ${zorvo_test_discovery} PROPERTIES LABELS unit)
endfunction()

# zorvo_system_test(NAME SOURCES ... DEPS ...): a GoogleTest binary that uses real programs, a
# private X server or sound server, or the app binary. Built only with the desktop program.
# REALTIME marks tests that record in real time and check rates and timing: they take turns, so
# two of them never share a small machine's cores. FIXTURE names a CTest fixture the tests need.
function(zorvo_system_test name)
  if(NOT ZORVO_BUILD_APP)
    return()
  endif()
  cmake_parse_arguments(T "REALTIME" "FIXTURE" "SOURCES;DEPS" ${ARGN})
  set(lock "")
  if(T_REALTIME)
    set(lock RESOURCE_LOCK realtime_recording)
  endif()
  if(T_FIXTURE)
    list(APPEND lock FIXTURES_REQUIRED ${T_FIXTURE})
  endif()
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_DEPS} GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    ZORVO_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZORVO_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name} ${zorvo_test_discovery} PROPERTIES LABELS system TIMEOUT 600 ${lock})
endfunction()
