# Installs the build into PREFIX and checks that every file a user needs is there.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(f bin/ombrisk bin/ombrisk-pack bin/ombrisk-unpack share/man/man1/ombrisk.1 share/man/man1/ombrisk-pack.1
          share/man/man1/ombrisk-unpack.1
          share/doc/ombrisk/OMBRISK.TXT
          include/ombrisk.h ${LIBDIR}/libombrisk.a ${LIBDIR}/libombrisk.so.1.2.0 ${LIBDIR}/pkgconfig/ombrisk.pc
          ${LIBDIR}/cmake/ombrisk/ombrisk-config.cmake ${LIBDIR}/cmake/ombrisk/ombrisk-config-version.cmake
          ${LIBDIR}/cmake/ombrisk/ombrisk-targets.cmake share/man/man3/ombrisk.3)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
# The shared library's names: the one programs link by, the SONAME, the file.
foreach(link "libombrisk.so|libombrisk.so.1" "libombrisk.so.1|libombrisk.so.1.2.0")
  string(REPLACE "|" ";" pair "${link}")
  list(GET pair 0 name)
  list(GET pair 1 target)
  set(got "")
  if(IS_SYMLINK ${PREFIX}/${LIBDIR}/${name})
    file(READ_SYMLINK ${PREFIX}/${LIBDIR}/${name} got)
  endif()
  if(NOT got STREQUAL target)
    message(FATAL_ERROR "${LIBDIR}/${name} is not a link to ${target}")
  endif()
endforeach()
