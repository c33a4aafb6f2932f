# SPDX-License-Identifier: MIT
# AVI recorder: the kit's RIFF/OpenDML writer, libavcodec encoders and ALSA sound capture.
foreach(module AVCODEC:libavcodec AVUTIL:libavutil SWSCALE:libswscale ALSA:alsa)
  string(REPLACE ":" ";" pair ${module})
  list(GET pair 0 prefix)
  list(GET pair 1 package)
  if(NOT TARGET PkgConfig::${prefix})
    pkg_check_modules(${prefix} REQUIRED IMPORTED_TARGET GLOBAL ${package})
  endif()
endforeach()

list(APPEND KELVO_UTILITY_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/avi_exports.cpp
  ${CMAKE_CURRENT_LIST_DIR}/avi_recorder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/avi_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/encoder_catalog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/sound_capture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/video_encoder.cpp)
list(APPEND KELVO_UTILITY_DEPS
  PkgConfig::AVCODEC PkgConfig::AVUTIL PkgConfig::SWSCALE PkgConfig::ALSA)
