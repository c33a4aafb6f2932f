# SPDX-License-Identifier: MIT
# OCR manager on Tesseract, loaded at run time.
list(APPEND KELVO_UTILITY_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tesseract_library.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ocr_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/core_budget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_cut.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ocr_task.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ocr_documents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ocr_exports.cpp)
