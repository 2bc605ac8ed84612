# Project helpers: one library per folder of src/, tests beside the code.

# Designated initializers that leave members at their defaults are the house style.
set(QX_WARNINGS -Wall -Wextra -Wno-missing-field-initializers)

# qx_library(<name> [DEPS <targets...>] [RECURSE])
# Compiles every .cpp of the current folder that is not a test, fuzz target or main.
# With no sources the library is an INTERFACE target, so headers-only folders work too.
function(qx_library name)
  cmake_parse_arguments(ARG "RECURSE" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  list(FILTER srcs EXCLUDE REGEX "(_test|_fuzz|_bench)\\.cpp$|/main\\.cpp$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${name} PRIVATE ${QX_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# qx_tests(<library> [DEPS <targets...>] [RECURSE])
# Builds every *_test.cpp of the folder into one test program registered with CTest.
function(qx_tests lib)
  if(NOT QX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "RECURSE" "" "DEPS" ${ARGN})
  if(ARG_RECURSE)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  else()
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  endif()
  if(NOT tests)
    return()
  endif()
  add_executable(${lib}_tests ${tests})
  target_compile_options(${lib}_tests PRIVATE ${QX_WARNINGS})
  target_link_libraries(${lib}_tests PRIVATE ${lib} qx_testing ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  # The time-out only stops a hung test; the sanitizer build runs the heavy ones a few times
  # slower, and a loaded machine slower still.
  set(timeout 120)
  set(discovery 5)
  if(QX_SANITIZE)
    set(timeout 360)
    set(discovery 60)
  endif()
  gtest_discover_tests(${lib}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${discovery}
    PROPERTIES ENVIRONMENT "QX_SOURCE_DIR=${PROJECT_SOURCE_DIR}" TIMEOUT ${timeout})
endfunction()

# qx_fuzz_target(<name> <source...> [DEPS <targets...>] [OWN_MAIN])
# A fuzz target in <build>/fuzz/. Under clang it is a libFuzzer program (the libraries it
# reaches are instrumented too, see QX_LIBFUZZER); under g++ it replays inputs given on its
# command line through fuzz/replay_main.cpp, unless its source has a main of its own.
function(qx_fuzz_target name)
  if(NOT QX_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "OWN_MAIN" "" "DEPS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  target_compile_options(${name} PRIVATE ${QX_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  if(QX_LIBFUZZER)
    target_compile_definitions(${name} PRIVATE QX_LIBFUZZER)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  elseif(NOT ARG_OWN_MAIN)
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
  endif()
endfunction()

# qx_sanitizer_options(<dir>): in the sanitizer build, links the LeakSanitizer options into
# every program defined under <dir> (tests, the desktop program, the fakes and the demo sandbox),
# so a child program a test starts reads the same suppressions as the test itself.
function(qx_sanitizer_options dir)
  if(NOT QX_SANITIZE)
    return()
  endif()
  if(NOT TARGET qx_lsan_options)
    add_library(qx_lsan_options OBJECT ${PROJECT_SOURCE_DIR}/cmake/sanitizers/lsan_options.cpp)
    target_compile_definitions(qx_lsan_options PRIVATE
      QX_LSAN_SUPPRESSIONS="${PROJECT_SOURCE_DIR}/cmake/sanitizers/lsan.supp")
  endif()
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      target_link_libraries(${target} PRIVATE qx_lsan_options)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    qx_sanitizer_options(${subdir})
  endforeach()
endfunction()
