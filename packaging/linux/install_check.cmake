# Installs the build into a throw-away prefix and checks that a package gets the program, its
# desktop entry and its icons where the desktop looks for them.
#   cmake -DBUILD_DIR=<build> -DPREFIX=<dir> -P install_check.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed: ${rc}")
endif()
set(expected
  bin/quorvane-desktop
  share/applications/com.quorvane.desktop.desktop
  share/icons/hicolor/48x48/apps/com.quorvane.desktop.png
  share/icons/hicolor/128x128/apps/com.quorvane.desktop.png
  share/icons/hicolor/256x256/apps/com.quorvane.desktop.png
  share/icons/hicolor/scalable/apps/com.quorvane.desktop.svg)
foreach(f IN LISTS expected)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
# The window module, where the program looks for it (its library folder, multiarch or not),
# when the build has the window host.
if(EXISTS ${BUILD_DIR}/src/desktop/quorvane-window.so)
  file(GLOB_RECURSE module ${PREFIX}/lib*/quorvane-desktop/quorvane-window.so)
  if(NOT module)
    message(FATAL_ERROR "not installed: the window module quorvane-window.so")
  endif()
endif()
file(READ ${PREFIX}/share/applications/com.quorvane.desktop.desktop entry)
# The program opens no file handed to it: the entry passes none.
if(NOT entry MATCHES "\nExec=quorvane-desktop\n")
  message(FATAL_ERROR "the desktop entry's Exec passes arguments: ${entry}")
endif()
# The installed program carries no debug information.
find_program(READELF readelf)
if(READELF)
  execute_process(COMMAND ${READELF} -S --wide ${PREFIX}/bin/quorvane-desktop OUTPUT_VARIABLE sections)
  string(FIND "${sections}" ".debug_info" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the installed program is not stripped of its debug information")
  endif()
endif()
foreach(line "Exec=quorvane-desktop" "Icon=com.quorvane.desktop" "StartupWMClass=com.quorvane.desktop")
  string(FIND "${entry}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks ${line}")
  endif()
endforeach()
find_program(VALIDATE desktop-file-validate)
if(VALIDATE)
  execute_process(COMMAND ${VALIDATE} ${PREFIX}/share/applications/com.quorvane.desktop.desktop
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "desktop-file-validate: ${out}")
  endif()
endif()
file(REMOVE_RECURSE ${PREFIX})
message(STATUS "install layout ok")
