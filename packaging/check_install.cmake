# Installs the build tree BUILD_DIR into PREFIX and checks what lands there:
# exactly the expected files, the programs runnable, the sample lists readable
# by the installed namelor-cli, the desktop entry valid.
#   cmake -DBUILD_DIR=... -DPREFIX=... -DPROGRAMS="namelor;namelor-cli;lorim-sim"
#         [-DDESKTOP_FILE_VALIDATE=/usr/bin/desktop-file-validate] -P check_install.cmake
cmake_minimum_required(VERSION 3.22)

set(failures 0)
macro(fail text)
  message(SEND_ERROR "${text}")
  math(EXPR failures "${failures} + 1")
endmacro()

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}${err}")
endif()

# What must be there, and nothing else.
set(expected
  share/namelor/Sprav.TXT
  share/namelor/sample.lab share/namelor/sample.lam share/namelor/sample.lap share/namelor/sample.l17
  share/namelor/sim/sample.lab.img share/namelor/sim/sample.lam.img
  share/namelor/sim/sample.lap.img share/namelor/sim/sample.l17.img)
foreach(program IN LISTS PROGRAMS)
  list(APPEND expected bin/${program} share/man/man1/${program}.1.gz)
endforeach()
if("namelor" IN_LIST PROGRAMS)
  list(APPEND expected share/applications/namelor.desktop share/icons/hicolor/scalable/apps/namelor.svg)
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE "${PREFIX}" "${PREFIX}/*")
foreach(path IN LISTS expected)
  if(NOT path IN_LIST installed)
    fail("missing from the installed tree: ${path}")
  endif()
endforeach()
foreach(path IN LISTS installed)
  if(NOT path IN_LIST expected)
    fail("not expected in the installed tree: ${path}")
  endif()
endforeach()

# Programs: ELF executables; the command-line ones answer.
foreach(program IN LISTS PROGRAMS)
  set(exe "${PREFIX}/bin/${program}")
  if(EXISTS "${exe}")
    file(READ "${exe}" magic LIMIT 4 HEX)
    if(NOT magic STREQUAL "7f454c46")
      fail("bin/${program} is not an ELF executable")
    endif()
  endif()
endforeach()
if("namelor-cli" IN_LIST PROGRAMS)
  execute_process(COMMAND "${PREFIX}/bin/namelor-cli" --version
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "^namelor-cli [0-9]")
    fail("installed namelor-cli --version: ${rc} ${out}${err}")
  endif()
  # Each installed sample list is a whole list of its model.
  foreach(ext lab lam lap l17)
    execute_process(COMMAND "${PREFIX}/bin/namelor-cli" show "${PREFIX}/share/namelor/sample.${ext}"
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT out MATCHES "\\[датчики\\]")
      fail("installed namelor-cli show sample.${ext}: ${rc}\n${out}${err}")
    endif()
  endforeach()
  # show also takes a short file; a whole list has all the records of its model.
  foreach(pair lab:4338 lam:2106 lap:4572 l17:5202)
    string(REPLACE ":" ";" pair "${pair}")
    list(GET pair 0 ext)
    list(GET pair 1 whole)
    file(SIZE "${PREFIX}/share/namelor/sample.${ext}" size)
    if(NOT size EQUAL whole)
      fail("sample.${ext} is ${size} bytes, a whole list of its model is ${whole}")
    endif()
  endforeach()
endif()
if("lorim-sim" IN_LIST PROGRAMS)
  execute_process(COMMAND "${PREFIX}/bin/lorim-sim" --help
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT err MATCHES "usage: lorim-sim")
    fail("installed lorim-sim --help: ${rc} ${out}${err}")
  endif()
endif()

# The reference file: Windows-1251 text lines; a line without ";" is a group
# header. It must offer a group: two header lines at least (the last one only
# closes the list), and a parameter line after the first.
if(EXISTS "${PREFIX}/share/namelor/Sprav.TXT")
  file(READ "${PREFIX}/share/namelor/Sprav.TXT" text)
  string(REPLACE ";" "<sep>" text "${text}")  # keep the lines apart from CMake's lists
  string(REPLACE "\r" "" text "${text}")
  string(REGEX MATCHALL "[^\n]+" lines "${text}")
  set(headers 0)
  set(parameters 0)
  foreach(line IN LISTS lines)
    if(line MATCHES "<sep>")
      if(headers GREATER 0)
        math(EXPR parameters "${parameters} + 1")
      endif()
      if(NOT line MATCHES "^[^<]*(<sep>[0-9A-Fa-f]*)+$")
        fail("Sprav.TXT: a parameter line with other than hexadecimal fields: ${line}")
      endif()
    else()
      math(EXPR headers "${headers} + 1")
    endif()
  endforeach()
  if(headers LESS 2 OR parameters EQUAL 0)
    fail("Sprav.TXT offers no group (${headers} header lines, ${parameters} parameter lines)")
  endif()
endif()

# Manual pages: gzip data.
foreach(program IN LISTS PROGRAMS)
  set(page "${PREFIX}/share/man/man1/${program}.1.gz")
  if(EXISTS "${page}")
    file(READ "${page}" magic LIMIT 2 HEX)
    if(NOT magic STREQUAL "1f8b")
      fail("${program}.1.gz is not gzip data")
    endif()
  endif()
endforeach()

# Desktop entry and icon.
set(desktop "${PREFIX}/share/applications/namelor.desktop")
if("namelor" IN_LIST PROGRAMS AND EXISTS "${desktop}")
  file(STRINGS "${desktop}" entry)
  foreach(key "Exec=namelor" "Icon=namelor" "Type=Application" "Categories=Utility;")
    if(NOT key IN_LIST entry)
      fail("namelor.desktop lacks the line ${key}")
    endif()
  endforeach()
  if(DESKTOP_FILE_VALIDATE)
    execute_process(COMMAND "${DESKTOP_FILE_VALIDATE}" "${desktop}"
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR NOT "${out}${err}" STREQUAL "")
      fail("desktop-file-validate namelor.desktop: ${rc}\n${out}${err}")
    endif()
  else()
    message(STATUS "desktop-file-validate not found: the desktop entry is not validated")
  endif()
  file(READ "${PREFIX}/share/icons/hicolor/scalable/apps/namelor.svg" svg)
  if(NOT svg MATCHES "<svg[^>]*xmlns=\"http://www.w3.org/2000/svg\"")
    fail("namelor.svg is not an SVG image")
  endif()
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} check(s) of the installed tree failed")
endif()
message(STATUS "installed tree in ${PREFIX}: ${installed}")
