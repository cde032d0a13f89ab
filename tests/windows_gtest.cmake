# GoogleTest for the Windows build, compiled from the sources Debian's
# libgtest-dev ships (there is no Windows build of it to link).
set(OMBRISK_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest's sources, built for the Windows suite")
if(EXISTS ${OMBRISK_GTEST_SOURCE}/CMakeLists.txt)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${OMBRISK_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
  set(GTest_FOUND TRUE)
endif()
