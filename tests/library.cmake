# libombrisk's tests: the C API from a C program, the shared library's
# exports, and the examples built against an installed tree. None needs
# GoogleTest.

find_package(Threads REQUIRED)
add_executable(c_api_test c_api_test.c)
set_target_properties(c_api_test PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_link_libraries(c_api_test PRIVATE ombrisk_shared Threads::Threads m)
add_dependencies(c_api_test ombrisk ombrisk-pack ombrisk-unpack)
if(WIN32)
  # Windows finds a DLL beside the program.
  add_custom_command(TARGET c_api_test POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:ombrisk_shared> $<TARGET_FILE_DIR:c_api_test>)
endif()
if(OMBRISK_TSAN)
  target_compile_options(c_api_test PRIVATE -fsanitize=thread -g)
endif()
foreach(section bytes format statuses threads spread memory convert)
  add_test(NAME CApi.${section}
    COMMAND c_api_test ${section} ${CMAKE_CURRENT_BINARY_DIR}/c_api/${section}
            $<TARGET_FILE:ombrisk> $<TARGET_FILE:ombrisk-pack> $<TARGET_FILE:ombrisk-unpack>)
  set_tests_properties(CApi.${section} PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endforeach()
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/c_api)

# The refined training's records pinned at efforts 1 to 3 on small fixtures
# (tests/packed_bytes_test.c), through the public API alone.
add_executable(packed_bytes_test packed_bytes_test.c)
set_target_properties(packed_bytes_test PROPERTIES C_STANDARD 11 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF)
target_link_libraries(packed_bytes_test PRIVATE ombrisk_shared m)
if(WIN32)
  add_custom_command(TARGET packed_bytes_test POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:ombrisk_shared> $<TARGET_FILE_DIR:packed_bytes_test>)
endif()
if(OMBRISK_TSAN)
  target_compile_options(packed_bytes_test PRIVATE -fsanitize=thread -g)
endif()
add_test(NAME PackedBytes COMMAND packed_bytes_test)
foreach(level plain sse)
  add_test(NAME PackedBytes.${level} COMMAND packed_bytes_test)
  set_tests_properties(PackedBytes.${level} PROPERTIES ENVIRONMENT "OMBRISK_SIMD=${level}")
endforeach()

# The library's own leaks and memory errors, where valgrind is installed.
if(VALGRIND AND NOT OMBRISK_SANITIZE AND NOT OMBRISK_TSAN AND NOT WIN32)
  foreach(section statuses format convert)
    add_test(NAME CApi.${section}.Memcheck
      COMMAND ${VALGRIND} --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=all --show-leak-kinds=all
              $<TARGET_FILE:c_api_test> ${section} ${CMAKE_CURRENT_BINARY_DIR}/c_api/${section}.memcheck)
    set_tests_properties(CApi.${section}.Memcheck PROPERTIES TIMEOUT 600)
  endforeach()
endif()

# The shared library exports the API and nothing else, under its SONAME; the
# static one defines no name a host could hold too. (ELF only: the DLL's
# exports come from the same version script.)
if(NOT WIN32)
add_test(NAME LibraryExports
  COMMAND ${CMAKE_COMMAND} -DLIB=$<TARGET_FILE:ombrisk_shared> -DARCHIVE=$<TARGET_FILE:ombrisk_static>
          -P ${CMAKE_CURRENT_SOURCE_DIR}/library_exports.cmake)
endif()

# The examples, built against an installed tree as a user builds them: with
# find_package and with pkg-config (shared and static). Not in the sanitizer
# builds: their library needs the sanitizer's runtime in the program.
# Without pkg-config the find_package build is still tried, and the test
# then skips, saying that pkg-config is missing.
if(NOT OMBRISK_SANITIZE AND NOT OMBRISK_TSAN AND NOT WIN32)
find_program(OMBRISK_PKG_CONFIG pkg-config)
if(NOT OMBRISK_PKG_CONFIG)
  message(STATUS "pkg-config not found (pkg-config): LibraryExamples skips the library's pkg-config builds")
endif()
add_test(NAME LibraryExamples
  COMMAND ${CMAKE_COMMAND} -DBUILD=${CMAKE_BINARY_DIR} -DPREFIX=${CMAKE_CURRENT_BINARY_DIR}/examples-install
          -DLIBDIR=${CMAKE_INSTALL_LIBDIR} -DEXAMPLES=${PROJECT_SOURCE_DIR}/examples
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/examples-build -DCC=${CMAKE_C_COMPILER}
          -DGENERATOR=${CMAKE_GENERATOR} -DPKG_CONFIG=${OMBRISK_PKG_CONFIG}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/library_examples.cmake)
set_tests_properties(LibraryExamples PROPERTIES TIMEOUT 300 RESOURCE_LOCK install
  SKIP_REGULAR_EXPRESSION "pkg-config is not installed")
endif()
# Both install the build, and cmake --install writes its manifest there.
if(NOT WIN32)
  set_tests_properties(InstallLayout PROPERTIES RESOURCE_LOCK install)
endif()
