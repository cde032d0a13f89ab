cmake_minimum_required(VERSION 3.20)
# Installs the build into PREFIX and builds the example against it the two
# ways a user would: CMake's find_package, and pkg-config (shared, then static
# from libombrisk.a and the libraries pkg-config names beside it). Each build
# must run.
file(REMOVE_RECURSE ${PREFIX} ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}${err}")
  endif()
  # Every build packs the same second into one record.
  if(what MATCHES "^pack_buffer" AND NOT out MATCHES "^22050 samples packed into 9216 bytes with libombrisk 10200;")
    message(FATAL_ERROR "${what} printed: ${out}")
  endif()
  message(STATUS "${what}: ${out}")
endfunction()

# find_package(ombrisk CONFIG)
run("configure with find_package" ${CMAKE_COMMAND} -S ${EXAMPLES} -B ${WORK}/cmake -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${PREFIX} -DCMAKE_C_COMPILER=${CC})
run("build with find_package" ${CMAKE_COMMAND} --build ${WORK}/cmake)
run("pack_buffer built with find_package" ${WORK}/cmake/pack_buffer)

# pkg-config, the line the README gives; where it is missing, the test says
# so and skips (the compiler would only say that ombrisk.h is not found).
if(NOT PKG_CONFIG OR NOT EXISTS "${PKG_CONFIG}")
  message("pkg-config is not installed (Debian's pkg-config): the builds through it are skipped")
  return()
endif()
set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
run("pkg-config build" sh -c "${CC} ${EXAMPLES}/pack_buffer.c $(pkg-config --cflags --libs ombrisk) -o ${WORK}/pc-shared")
set(ENV{LD_LIBRARY_PATH} ${PREFIX}/${LIBDIR})
run("pack_buffer built with pkg-config" ${WORK}/pc-shared)
unset(ENV{LD_LIBRARY_PATH})
run("static pkg-config build"
    sh -c "${CC} ${EXAMPLES}/pack_buffer.c $(pkg-config --static --cflags --libs ombrisk) -static -o ${WORK}/pc-static")
run("pack_buffer linked statically" ${WORK}/pc-static)
