# SPDX-License-Identifier: MIT
# FTP and HTTP upload on libcurl.
find_package(CURL REQUIRED)
list(APPEND KELVO_UTILITY_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/curl_handles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ftp_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/http_client.cpp
  ${CMAKE_CURRENT_LIST_DIR}/narrow_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/upload_exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/upload_url.cpp)
list(APPEND KELVO_UTILITY_DEPS CURL::libcurl)
