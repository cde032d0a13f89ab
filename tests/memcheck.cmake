# Runs the tools under valgrind memcheck on a synthesized tune (a few chunks):
# ombrisk in both layouts, ombrisk-pack refined at every effort and classic,
# ombrisk-unpack to a WAV with the loss measured. Any memory error, or a leak
# beyond the buffers that live as long as the process, fails the test.
file(REMOVE_RECURSE ${DIR})
file(MAKE_DIRECTORY ${DIR})
execute_process(COMMAND ${SYNTH} ${DIR}/tune.sam 3 tune RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "synth failed: ${rc}")
endif()
set(runs
  "${TOOL}|tune" "${TOOL}|tune|-e"
  "${PACK}|tune.sam|-f|--effort=1|-c" "${PACK}|tune.sam|-f|-c|--sap=p.sap" "${PACK}|tune.sam|-f|--effort=3|--wav=p.wav"
  "${PACK}|tune.sam|-f|--classic|--layout=interleaved|--filter|-o|c.vce"
  "${UNPACK}|c.vce|-f|-w|8000|-c|tune.sam")
foreach(run ${runs})
  string(REPLACE "|" ";" cmd "${run}")
  execute_process(
    COMMAND ${VALGRIND} --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect ${cmd}
    WORKING_DIRECTORY ${DIR} RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE log)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "memcheck of '${cmd}' exited ${rc}:\n${log}")
  endif()
endforeach()
