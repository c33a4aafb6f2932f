# SPDX-License-Identifier: MIT
# PDF writer: JPEG streams embedded as they are, PNG via libpng, TIFF pages via libtiff;
# BMP and GIF through KelvoImage when it is part of the build.
pkg_check_modules(KELVO_PDF_LIBS REQUIRED IMPORTED_TARGET libpng libtiff-4 libturbojpeg zlib)
set(kelvo_pdf_sources
  ${CMAKE_CURRENT_LIST_DIR}/image_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/jpeg_header.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_loader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/png_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tiff_reader.cpp)
if(TARGET KelvoImage)
  list(APPEND kelvo_pdf_sources ${CMAKE_CURRENT_LIST_DIR}/bitmap_page.cpp)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/page_loader.cpp
    PROPERTIES COMPILE_DEFINITIONS KELVO_UTILITY_WITH_IMAGE)
endif()
list(APPEND KELVO_UTILITY_SOURCES ${kelvo_pdf_sources})
list(APPEND KELVO_UTILITY_DEPS PkgConfig::KELVO_PDF_LIBS)
