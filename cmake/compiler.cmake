# The one compiler of every build (program, tests, benchmarks, sanitizer and fuzz builds):
# clang 19, the C++ standard library libstdc++ (the system's libraries, GoogleTest and Boost
# among them, are built against it). Included before project(), so a build folder configured
# without a compiler takes clang-19 and clang++-19 rather than CMake's first pick, cc and c++.
# QX_CLANG_SUFFIX names another install (e.g. "" for a plain clang, clang++).

set(QX_CLANG_MAJOR 19)
set(QX_CLANG_SUFFIX "-${QX_CLANG_MAJOR}" CACHE STRING "Suffix of the clang and clang++ programs")

if(NOT CMAKE_C_COMPILER AND NOT DEFINED ENV{CC})
  find_program(QX_CLANG clang${QX_CLANG_SUFFIX})
  if(NOT QX_CLANG)
    message(FATAL_ERROR "clang${QX_CLANG_SUFFIX} not found: run scripts/install-deps.sh (it installs clang-${QX_CLANG_MAJOR})")
  endif()
  set(CMAKE_C_COMPILER ${QX_CLANG})
endif()
if(NOT CMAKE_CXX_COMPILER AND NOT DEFINED ENV{CXX})
  find_program(QX_CLANGXX clang++${QX_CLANG_SUFFIX})
  if(NOT QX_CLANGXX)
    message(FATAL_ERROR "clang++${QX_CLANG_SUFFIX} not found: run scripts/install-deps.sh (it installs clang-${QX_CLANG_MAJOR})")
  endif()
  set(CMAKE_CXX_COMPILER ${QX_CLANGXX})
endif()

# After project(): whatever was named, it has to be clang 19 or newer.
macro(qx_check_compiler)
  foreach(lang C CXX)
    if(NOT CMAKE_${lang}_COMPILER_ID STREQUAL "Clang" OR CMAKE_${lang}_COMPILER_VERSION VERSION_LESS QX_CLANG_MAJOR)
      message(FATAL_ERROR "The ${lang} compiler is ${CMAKE_${lang}_COMPILER_ID} ${CMAKE_${lang}_COMPILER_VERSION} "
                          "(${CMAKE_${lang}_COMPILER}); this project is built with clang ${QX_CLANG_MAJOR}. "
                          "Configure a fresh build folder without naming a compiler, or name clang-${QX_CLANG_MAJOR} and clang++-${QX_CLANG_MAJOR}.")
    endif()
  endforeach()
endmacro()
