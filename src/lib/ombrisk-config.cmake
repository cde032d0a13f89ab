# find_package(ombrisk CONFIG) gives the imported target ombrisk::ombrisk, the
# shared libombrisk with include/ombrisk.h on its include path.
include(${CMAKE_CURRENT_LIST_DIR}/ombrisk-targets.cmake)
