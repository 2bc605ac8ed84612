# Project helpers: one library per folder of src/, tests beside the code.

# Aggregate initializers that leave members at their defaults are the house style (clang's
# -Wmissing-field-initializers covers the designated ones too,
# -Wmissing-designated-field-initializers). QX_WERROR (on in the test command) makes every
# warning of our own code an error, so the tree stays clean under the one compiler it has.
option(QX_WERROR "Treat warnings in our own code as errors" OFF)
# -Wthread-safety: clang's check of the state annotated with the lock that guards it
# (common/thread_safety.hpp).
set(QX_WARNINGS -Wall -Wextra -Wno-missing-field-initializers -Wthread-safety)
if(QX_WERROR)
  list(APPEND QX_WARNINGS -Werror)
endif()

# Precompiled headers: two shared ones per build tree (cmake/pch/), one for the libraries and
# one for the test programs, each compiled once and reused by every target of its kind. Most of
# a translation unit's front-end time here goes to the same standard, Asio, JSON and GoogleTest
# headers. clang refuses a precompiled header whose language options differ from the unit's
# (threads, optimisation on or off, sanitizers), so every target of a kind is compiled with the
# same ones; extra definitions are allowed. QX_PCH=OFF builds without.
option(QX_PCH "Precompile the common heavy headers" ON)

# Test sources are compiled at -O1 in optimised builds: they run once per suite, and -O2 buys
# them nothing but compile time. The code under test keeps the build type's flags.
# QX_TEST_OPT_LEVEL names their level in every build type instead (the test command takes -O0
# on a small machine, in the sanitizer build too, where the code under test keeps its -O1).
set(QX_TEST_OPT_LEVEL "" CACHE STRING "Optimisation of the test sources and the fakes (empty: -O1 in optimised builds)")
if(QX_TEST_OPT_LEVEL)
  set(QX_TEST_OPT ${QX_TEST_OPT_LEVEL})
else()
  set(QX_TEST_OPT "$<$<CONFIG:RelWithDebInfo,Release>:-O1>")
endif()

# qx_pch_donor(<name> <header> <deps...>): the target that compiles a shared header.
function(qx_pch_donor name header)
  if(TARGET ${name})
    return()
  endif()
  add_library(${name} OBJECT ${PROJECT_SOURCE_DIR}/cmake/pch/pch_donor.cpp)
  target_compile_options(${name} PRIVATE ${QX_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARGN})
  # Named relative to the tree (CMake writes an angle include verbatim), so the header CMake
  # generates around it reads the same in every clone and the compiler cache can hand a clone
  # elsewhere the precompiled header, and with it every unit built on it.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_precompile_headers(${name} PRIVATE <cmake/pch/${header}>)
endfunction()

# qx_use_pch(<target> lib|test)
function(qx_use_pch target kind)
  if(NOT QX_PCH)
    return()
  endif()
  set(deps Boost::headers nlohmann_json::nlohmann_json fmt::fmt Threads::Threads)
  if(kind STREQUAL "test")
    if(NOT TARGET qx_pch_tests)
      qx_pch_donor(qx_pch_tests qx_test_pch.hpp ${deps} GTest::gtest GTest::gmock)
      target_compile_options(qx_pch_tests PRIVATE ${QX_TEST_OPT})
    endif()
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_precompile_headers(${target} REUSE_FROM qx_pch_tests)
  else()
    qx_pch_donor(qx_pch_libs qx_pch.hpp ${deps})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
    target_precompile_headers(${target} REUSE_FROM qx_pch_libs)
  endif()
endfunction()

# qx_unity(<target>): batches of the target's sources when QX_UNITY is on. Names local to a
# source file share one translation unit with its batch, so each file's file-local names must
# differ from the other files' of its folder.
# The sources whose names do clash are compiled on their own: cmake/unity_apart.cmake, written
# by scripts/unity_apart.py.
# The batch files are written here rather than by CMake's UNITY_BUILD, whose batches include
# each source by its absolute path: their text, and so the compiler cache's key, would differ in
# every folder the tree is cloned to. Ours include each source relative to src/ (an include
# folder of every target), so a clone elsewhere (CI's) hits what an earlier build cached.
include(${CMAKE_CURRENT_LIST_DIR}/unity_apart.cmake)
# Hot loops tuned in a unit of their own: in a batch, the compiler's inlining budget for the
# unit is spent on the other sources' code (the voucher reader ran 10-15 % slower under g++).
set(QX_UNITY_ALONE src/adapters/tally/voucher_reader.cpp)
function(qx_unity target)
  if(NOT QX_UNITY)
    return()
  endif()
  get_target_property(srcs ${target} SOURCES)
  set(batch "")
  set(count 0)
  set(index 0)
  set(batches "")
  set(batched "")
  foreach(src IN LISTS srcs)
    if(NOT src MATCHES "\\.cpp$")
      continue()
    endif()
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
    if(rel IN_LIST QX_UNITY_APART OR rel IN_LIST QX_UNITY_ALONE OR NOT rel MATCHES "^src/")
      continue()
    endif()
    string(REGEX REPLACE "^src/" "" inc ${rel})
    string(APPEND batch "#include \"${inc}\"\n")
    list(APPEND batched ${src})
    math(EXPR count "${count} + 1")
    if(count EQUAL QX_UNITY_BATCH)
      list(APPEND batches "${batch}")
      set(batch "")
      set(count 0)
    endif()
  endforeach()
  if(count GREATER 0)
    list(APPEND batches "${batch}")
  endif()
  # A batched source leaves this target's list rather than being marked header-only: that mark
  # belongs to the source in its whole folder, and another target of the folder that compiles
  # the same file (a fuzz target built from a library's sources, say) would lose it.
  set(kept ${srcs})
  if(batched)
    list(REMOVE_ITEM kept ${batched})
  endif()
  set_property(TARGET ${target} PROPERTY SOURCES ${kept})
  foreach(text IN LISTS batches)
    set(out ${CMAKE_CURRENT_BINARY_DIR}/qx_unity/${target}_${index}.cxx)
    file(GENERATE OUTPUT ${out} CONTENT "/* batch of ${target}, written by qx_unity */\n${text}")
    target_sources(${target} PRIVATE ${out})
    math(EXPR index "${index} + 1")
  endforeach()
endfunction()

# qx_library(<name> [DEPS <targets...>] [RECURSE] [PCH lib|test] [EXCLUDE <regex>])
# Compiles every .cpp of the current folder that is not a test, fuzz target or main, nor one
# whose path EXCLUDE (a regular expression) matches. PCH test: test code (the fakes), compiled
# with the test programs' options and precompiled header.
# With no sources the library is an INTERFACE target, so headers-only folders work too.
function(qx_library name)
  cmake_parse_arguments(ARG "RECURSE" "PCH;EXCLUDE" "DEPS;PRIVATE_DEPS" ${ARGN})
  if(NOT ARG_PCH)
    set(ARG_PCH lib)
  endif()
  if(ARG_RECURSE)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  list(FILTER srcs EXCLUDE REGEX "(_test|_fuzz|_bench)\\.cpp$|/main\\.cpp$")
  if(ARG_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${name} PRIVATE ${QX_WARNINGS})
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
    if(ARG_PCH STREQUAL "test")
      target_compile_options(${name} PRIVATE ${QX_TEST_OPT})
    endif()
    qx_use_pch(${name} ${ARG_PCH})
    qx_unity(${name})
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
  target_compile_options(${lib}_tests PRIVATE ${QX_WARNINGS} ${QX_TEST_OPT})
  qx_use_pch(${lib}_tests test)
  qx_unity(${lib}_tests)
  target_link_libraries(${lib}_tests PRIVATE ${lib} qx_testing ${ARG_DEPS} GTest::gtest GTest::gmock qx_test_main)
  # The time-out only stops a hung test. A test that starts the program sixty times takes a
  # minute on a quiet machine and several with every core busy; the sanitizer build runs the
  # heavy ones a few times slower still.
  set(timeout 600)
  set(discovery 30)
  if(QX_SANITIZE)
    set(timeout 1200)
    set(discovery 120)
  endif()
  gtest_discover_tests(${lib}_tests DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT ${discovery}
    PROPERTIES ENVIRONMENT "QX_SOURCE_DIR=${PROJECT_SOURCE_DIR}" TIMEOUT ${timeout} LABELS ${lib})
endfunction()

# qx_fuzz_target(<name> <source...> [DEPS <targets...>])
# A libFuzzer program in <build>/fuzz/ (the libraries it reaches are instrumented too, see
# QX_BUILD_FUZZ in CMakeLists.txt).
function(qx_fuzz_target name)
  if(NOT QX_BUILD_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/fuzz)
  target_compile_options(${name} PRIVATE ${QX_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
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
