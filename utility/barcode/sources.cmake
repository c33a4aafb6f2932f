# SPDX-License-Identifier: MIT
# Barcode reader: ZBar loaded at run time; needs the image library.
if(TARGET KelvoImage)
  list(APPEND KELVO_UTILITY_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/barcode_exports.cpp
    ${CMAKE_CURRENT_LIST_DIR}/barcode_reader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/zbar_library.cpp)
endif()
