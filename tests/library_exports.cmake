cmake_minimum_required(VERSION 3.20)
# The shared library's dynamic symbols: every function of the API,
# and nothing else defined but the version node. Its SONAME carries the major
# version.
execute_process(COMMAND nm -D --defined-only ${LIB} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}: ${err}")
endif()
string(REGEX REPLACE "\n$" "" out "${out}")
string(REPLACE "\n" ";" lines "${out}")
set(exported "")
foreach(line ${lines})
  # address, type, name (with @@version)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  string(REGEX REPLACE "@.*" "" name "${name}")
  if(name STREQUAL "OMBRISK_1")
    continue()
  endif()
  if(NOT name MATCHES "^ombrisk_")
    message(FATAL_ERROR "exported but not ombrisk_*: ${line}")
  endif()
  list(APPEND exported ${name})
endforeach()

set(missing "")
foreach(f ombrisk_version ombrisk_status_text ombrisk_options_init ombrisk_encoder_new ombrisk_encode_chunk
          ombrisk_encoder_free ombrisk_packed_size ombrisk_encode ombrisk_decode ombrisk_convert
          ombrisk_encoder_decoded ombrisk_decoded_size ombrisk_encoder_seek)
  if(NOT f IN_LIST exported)
    list(APPEND missing ${f})
  endif()
endforeach()
if(missing)
  message(FATAL_ERROR "not exported: ${missing}")
endif()

execute_process(COMMAND objdump -p ${LIB} OUTPUT_VARIABLE dynamic RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT dynamic MATCHES "SONAME +libombrisk\\.so\\.1\n")
  message(FATAL_ERROR "SONAME is not libombrisk.so.1:\n${dynamic}")
endif()

# libombrisk.a links into a host beside the host's own names: every strong
# definition in it is the API's or inside namespace ombrisk (weak ones, the
# C++ template instances, merge with the host's copies; AddressSanitizer adds
# its own markers).
execute_process(COMMAND nm -C --defined-only --extern-only ${ARCHIVE} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${ARCHIVE}: ${err}")
endif()
string(REPLACE "\n" ";" lines "${out}")
foreach(line ${lines})
  if(line MATCHES "^[0-9a-fA-F]+ [TDBRGSC] (.*)$" AND NOT CMAKE_MATCH_1 MATCHES "^(ombrisk_|ombrisk::|__odr_asan)")
    message(FATAL_ERROR "libombrisk.a defines a name outside the library's: ${line}")
  endif()
endforeach()
