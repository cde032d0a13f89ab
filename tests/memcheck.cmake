# Runs the tool under valgrind memcheck on a synthesized tune (a few chunks, in
# both layouts): any memory error, or a leak beyond the buffers that live as
# long as the process, fails the test.
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
execute_process(COMMAND ${SYNTH} ${DIR}/tune.sam 3 tune RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "synth failed: ${rc}")
endif()
foreach(opts "" "-e")
  execute_process(
    COMMAND ${VALGRIND} --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect
            ${TOOL} tune ${opts}
    WORKING_DIRECTORY ${DIR} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE log)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "memcheck with options '${opts}' exited ${rc}:\n${log}")
  endif()
endforeach()
