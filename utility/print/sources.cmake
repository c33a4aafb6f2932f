# SPDX-License-Identifier: MIT
# Printing on the default CUPS destination: pages drawn by KelvoImage with Cairo, sent as PDF.
if(TARGET KelvoImage)
  find_package(Cups REQUIRED)
  pkg_check_modules(KELVO_PRINT_LIBS REQUIRED IMPORTED_TARGET cairo)
  list(APPEND KELVO_UTILITY_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/cups_printer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/page_geometry.cpp
    ${CMAKE_CURRENT_LIST_DIR}/print_exports.cpp
    ${CMAKE_CURRENT_LIST_DIR}/print_job.cpp)
  list(APPEND KELVO_UTILITY_DEPS Cups::Cups PkgConfig::KELVO_PRINT_LIBS)
endif()
