# SPDX-License-Identifier: MIT
# DES (the kit's variant), MD5 and Base64.
list(APPEND KELVO_UTILITY_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/base64_codec.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crypto_exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/des_cipher.cpp
  ${CMAKE_CURRENT_LIST_DIR}/md5_digest.cpp)
