# The player's header (include/ombrisk_play.h) as the players that copy it
# build it. For the host (SYSTEM host): C99 and C++11, freestanding, every
# warning an error, at -O0 and -O2 (and with clang's -Weverything, given
# CLANG). For a Cortex-M0 (SYSTEM cortex-m0, with
# arm-none-eabi-gcc): C99 at -Os, where ombrisk_play_fill must stay under 200
# bytes of code. Every object must call nothing (no symbol left undefined: no
# library function, no compiler helper such as memcpy or a division) and hold
# no data; so must the example callback of the header's top comment, compiled
# for the host. The header must include <stdint.h> or <stddef.h> and nothing else.
#
#   cmake -DSYSTEM=host|cortex-m0 -DINCLUDE=DIR -DSOURCE=play_header.c -DWORK=DIR
#         -DCC=... -DCXX=... -DNM=... [-DCLANG=...] [-DSIZE=...] -P play_header.cmake
# A Cortex-M0 run without CC prints "skipped: ..." (the test skips on it).
cmake_minimum_required(VERSION 3.20)

set(header ${INCLUDE}/ombrisk_play.h)
file(STRINGS ${header} includes REGEX "^[ \t]*#[ \t]*include")
foreach(line IN LISTS includes)
  if(NOT line MATCHES "^#include <(stdint|stddef)\\.h>$")
    message(FATAL_ERROR "ombrisk_play.h includes more than <stdint.h> and <stddef.h>: ${line}")
  endif()
endforeach()

if(SYSTEM STREQUAL "cortex-m0" AND NOT CC)
  message("skipped: arm-none-eabi-gcc not found (install gcc-arm-none-eabi)")
  return()
endif()

file(MAKE_DIRECTORY ${WORK})
set(SOURCE_C ${SOURCE})
set(strict -ffreestanding -nostdlib -Wall -Wextra -Werror -pedantic -Wconversion -Wsign-conversion -Wshadow
    -Wcast-align -Wcast-qual)

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${ARGN}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# Compiles SOURCE into WORK/NAME.o and checks that the object needs nothing
# and holds no variable.
function(build name compiler)
  set(object ${WORK}/${name}.o)
  run("${name}: compiling" ${compiler} ${ARGN} -I${INCLUDE} -c ${SOURCE} -o ${object})
  run("${name}: nm" ${NM} ${object})
  string(REGEX MATCHALL "[^\n]+" symbols "${out}")
  foreach(symbol IN LISTS symbols)
    if(symbol MATCHES "^ *U ")
      message(FATAL_ERROR "${name}: the object calls something outside it: ${symbol}")
    endif()
    if(symbol MATCHES " [bBdDcCgGsSvV] ")
      message(FATAL_ERROR "${name}: the object holds a variable: ${symbol}")
    endif()
  endforeach()
  message(STATUS "${name}: compiled, nothing undefined, no data")
endfunction()

# The example callback of the header's top comment, as a player would paste
# it: its own file, compiled as strictly as the header.
file(READ ${header} text)
string(FIND "${text}" " *   struct voice" begin)
string(FIND "${text}" " */\n#ifndef OMBRISK_PLAY_H" end)
if(begin LESS 0 OR end LESS begin)
  message(FATAL_ERROR "no example callback (struct voice ...) in the top comment of ombrisk_play.h")
endif()
math(EXPR length "${end} - ${begin}")
string(SUBSTRING "${text}" ${begin} ${length} example)
string(REGEX REPLACE "(^|\n) \\*(   )?" "\\1" example "${example}")
string(REPLACE "void fill_audio(" "void fill_audio(struct voice *v, int8_t *out, uint32_t count);\nvoid fill_audio("
       example "${example}")
set(SOURCE_EXAMPLE ${WORK}/example.c)
file(WRITE ${SOURCE_EXAMPLE} "#include \"ombrisk_play.h\"\n\n${example}")

if(SYSTEM STREQUAL "host")
  set(SOURCE ${SOURCE_EXAMPLE})
  build(example ${CC} -std=c99 ${strict} -Wmissing-prototypes -O2)
  set(SOURCE ${SOURCE_C})
  foreach(level -O0 -O2)
    build(c99${level} ${CC} -std=c99 ${strict} -Wmissing-prototypes ${level})
    build(cxx11${level} ${CXX} -x c++ -std=c++11 ${strict} -Wold-style-cast -Wuseless-cast ${level})
  endforeach()
  # clang's every warning, where clang is installed.
  if(CLANG)
    build(clang-c99 ${CLANG} -std=c99 ${strict} -Weverything -O2)
    build(clang-cxx11 ${CLANG} -x c++ -std=c++11 ${strict} -Weverything -Wno-c++98-compat -O2)
  endif()
else()
  set(m0 -mcpu=cortex-m0 -mthumb -Os)
  build(m0 ${CC} -std=c99 ${strict} -Wmissing-prototypes ${m0})
  build(m0-fill ${CC} -std=c99 ${strict} ${m0} -DOMBRISK_PLAY_FILL_ONLY)
  # The fill's code: the text of an object with nothing else in it.
  run("size" ${SIZE} -A ${WORK}/m0-fill.o)
  if(NOT out MATCHES "\n\\.text +([0-9]+)")
    message(FATAL_ERROR "no .text in the size of m0-fill.o:\n${out}")
  endif()
  set(bytes ${CMAKE_MATCH_1})
  message(STATUS "ombrisk_play_fill for a Cortex-M0 at -Os: ${bytes} bytes of code")
  if(NOT bytes LESS 200)
    message(FATAL_ERROR "ombrisk_play_fill takes ${bytes} bytes of code for a Cortex-M0, not under 200")
  endif()
endif()
