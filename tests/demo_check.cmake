cmake_minimum_required(VERSION 3.20)
# Runs the demo's steps (RUN, the script the demo target runs) into DIR, then
# holds both of its WAVs to the input's length: the data chunk of each as many
# bytes as demo.sam has samples (one byte a sample), and the RIFF size to match.
file(REMOVE_RECURSE ${DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -DSYNTH=${SYNTH} -DOMBRISK=${OMBRISK} -DPACK=${PACK} -DUNPACK=${UNPACK} -DDIR=${DIR}
                -P ${RUN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the demo failed (${rc}):\n${out}${err}")
endif()
file(SIZE ${DIR}/demo.sam samples)

# A little-endian 32-bit field at offset, from a file's first bytes in hex.
function(field hex offset result)
  math(EXPR at "2 * ${offset}")
  set(value 0)
  foreach(byte 3 2 1 0)
    math(EXPR i "${at} + 2 * ${byte}")
    string(SUBSTRING "${hex}" ${i} 2 pair)
    math(EXPR value "${value} * 256 + 0x${pair}")
  endforeach()
  set(${result} ${value} PARENT_SCOPE)
endfunction()

foreach(wav demo.wav demo-refined.wav)
  file(READ ${DIR}/${wav} head LIMIT 44 HEX)
  field("${head}" 40 data)
  field("${head}" 4 riff)
  file(SIZE ${DIR}/${wav} size)
  math(EXPR want_riff "36 + ${samples}")
  math(EXPR want_size "44 + ${samples}")
  if(NOT data EQUAL samples OR NOT riff EQUAL want_riff OR NOT size EQUAL want_size)
    message(FATAL_ERROR "${wav}: ${data} bytes of data, RIFF size ${riff}, ${size} bytes in all, for ${samples} input samples")
  endif()
  message(STATUS "${wav}: ${samples} samples, the input's length")
endforeach()
