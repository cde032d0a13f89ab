# Installs the build into PREFIX and checks that every file a user needs is there.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(f bin/ombrisk bin/ombrisk-pack bin/ombrisk-unpack share/man/man1/ombrisk.1 share/man/man1/ombrisk-pack.1
          share/man/man1/ombrisk-unpack.1
          share/doc/ombrisk/OMBRISK.TXT)
  if(NOT EXISTS ${PREFIX}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
