cmake_minimum_required(VERSION 3.20)
# The demo: a made-up melody packed by ombrisk and by ombrisk-pack, both
# decoded to WAV as long as the input (the packed file keeps whole chunks,
# so ombrisk-unpack cuts its decoding with -n), and each decoding's SNR.
#   cmake -DSYNTH=... -DOMBRISK=... -DPACK=... -DUNPACK=... -DDIR=... -P run.cmake
# The demo target runs it into build/demo/; the Demo test into a folder of its own.
set(SECONDS 6)
set(RATE 22050)
math(EXPR SAMPLES "${SECONDS} * ${RATE}")

function(step)
  execute_process(COMMAND ${ARGN} WORKING_DIRECTORY ${DIR} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the demo failed (${rc}): ${ARGN}")
  endif()
endfunction()

file(MAKE_DIRECTORY ${DIR})
step(${SYNTH} demo.sam ${SECONDS})
step(${OMBRISK} demo)
message("The classic training, ombrisk's defaults (demo.vce), against the input:")
step(${UNPACK} demo.vce -f -q -w ${RATE} -n ${SAMPLES} -c demo.sam)
message("The refined training, ombrisk-pack's defaults (demo.vcs), against the input:")
step(${PACK} demo.sam -f -q -c --wav demo-refined.wav)
message("Sample, packed files, decompressed sample and both decodings as WAV:")
message("  ${DIR}/demo.sam ${DIR}/demo.vce ${DIR}/demo.vcs ${DIR}/demo.sap")
message("  ${DIR}/demo.wav ${DIR}/demo-refined.wav")
