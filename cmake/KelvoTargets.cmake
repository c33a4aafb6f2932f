# SPDX-License-Identifier: MIT
# Helpers that give every kit library the same shape: alias target, soname, warnings,
# hidden visibility, pkg-config file and a place in the CMake package.

set(KELVO_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Werror)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  # GCC 12 at -O3 reports overlapping copies inside std::string concatenation that cannot happen
  # (a known false -Wrestrict of that compiler).
  list(APPEND KELVO_WARNINGS -Wno-restrict)
endif()
if(KELVO_SANITIZE OR KELVO_TSAN)
  # GCC's flow analysis gives false maybe-uninitialized reports in instrumented builds.
  list(APPEND KELVO_WARNINGS -Wno-maybe-uninitialized)
endif()
set_property(GLOBAL PROPERTY KELVO_EXPORTED_TARGETS "")

# Warnings as errors on the project's own code only.
function(kelvo_warnings target)
  get_target_property(lang_type ${target} TYPE)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:${KELVO_WARNINGS}>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Werror>)
endfunction()

# kelvo_add_library(<Name> SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...]
#                   [PKG_REQUIRES "..."] [INTERNAL])
# Makes the shared library libKelvo<Name>.so with alias Kelvo::<Name>.
# INTERNAL libraries have no C API and no pkg-config file.
function(kelvo_add_library name)
  cmake_parse_arguments(ARG "INTERNAL" "PKG_REQUIRES;DESCRIPTION" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  set(target Kelvo${name})
  add_library(${target} SHARED ${ARG_SOURCES})
  add_library(Kelvo::${name} ALIAS ${target})
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    EXPORT_NAME ${name}
    # Installed libraries find each other beside themselves.
    INSTALL_RPATH "$ORIGIN")
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_definitions(${target} PRIVATE KELVO_BUILDING)
  # Private dependencies stay out of the installed package: consumers link only the .so.
  foreach(dep ${ARG_PRIVATE_DEPS})
    target_link_libraries(${target} PRIVATE $<BUILD_INTERFACE:${dep}>)
  endforeach()
  if(ARG_INTERNAL)
    # Only the kit's own libraries link an internal one: its dependencies stay in the build.
    foreach(dep ${ARG_PUBLIC_DEPS})
      target_link_libraries(${target} PUBLIC $<BUILD_INTERFACE:${dep}>)
    endforeach()
  else()
    target_link_libraries(${target} PUBLIC ${ARG_PUBLIC_DEPS})
  endif()
  # Refuse undefined symbols at link time so a missing definition fails the build.
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  kelvo_warnings(${target})
  install(TARGETS ${target} EXPORT KelvoTargets LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  if(NOT ARG_INTERNAL)
    # Only the C exports (one lower-case prefix letter, then an upper-case letter) leave the
    # library; template statics of the C++ runtime and everything else stay local.
    string(SUBSTRING ${name} 0 1 first)
    string(TOLOWER ${first} prefix)
    set(script ${PROJECT_BINARY_DIR}/exports/${target}.map)
    file(WRITE ${script} "{\n  global: ${prefix}[A-Z]*;\n  local: *;\n};\n")
    target_link_options(${target} PRIVATE -Wl,--version-script=${script})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
    file(RELATIVE_PATH KELVO_PC_UP /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
    set(KELVO_PC_NAME ${target})
    set(KELVO_PC_DESCRIPTION "${ARG_DESCRIPTION}")
    set(KELVO_PC_REQUIRES "${ARG_PKG_REQUIRES}")
    string(TOLOWER ${name} lower)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/kelvo.pc.in
      ${PROJECT_BINARY_DIR}/pkgconfig/kelvo-${lower}.pc @ONLY)
    install(FILES ${PROJECT_BINARY_DIR}/pkgconfig/kelvo-${lower}.pc
      DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
  endif()
endfunction()

# Internal static code shared by several libraries (compiled into each that links it).
function(kelvo_add_internal name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS})
  kelvo_warnings(${name})
endfunction()

# kelvo_add_test(<name> SOURCES ... LIBS ... [LABELS label] [TIMEOUT s] [ENVIRONMENT ...] [X11])
# One GoogleTest executable; each test case becomes a CTest test.
function(kelvo_add_test name)
  cmake_parse_arguments(ARG "X11" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  kelvo_warnings(${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # This CMake's test discovery cannot pass list-valued properties, so the environment goes in
  # through `env` as the program's launcher (used for discovery and for every run), and a test
  # program has one label.
  list(LENGTH ARG_LABELS label_count)
  if(label_count GREATER 1)
    message(FATAL_ERROR "kelvo_add_test(${name}): give one label")
  endif()
  set(launcher env "KELVO_TEST_DATA=${PROJECT_SOURCE_DIR}/tests/data" ${ARG_ENVIRONMENT})
  # Programs that drive the X pointer and keyboard get an X server of their own per test, so
  # that tests running side by side do not move each other's pointer.
  if(ARG_X11 OR "Kelvo::Ui" IN_LIST ARG_LIBS OR "KelvoUi" IN_LIST ARG_LIBS)
    set(launcher ${PROJECT_SOURCE_DIR}/scripts/with-xvfb ${launcher})
  endif()
  set_property(TARGET ${name} PROPERTY CROSSCOMPILING_EMULATOR ${launcher})
  set(properties TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABELS)
    list(APPEND properties LABELS ${ARG_LABELS})
  endif()
  # Parameterised cases are named by their name generator; without NO_PRETTY_VALUES the name
  # would also carry the parameter's raw bytes.
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES ${properties})
endfunction()

function(kelvo_install_package)
  include(CMakePackageConfigHelpers)
  install(EXPORT KelvoTargets NAMESPACE Kelvo:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Kelvo)
  configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KelvoConfig.cmake.in
    ${PROJECT_BINARY_DIR}/KelvoConfig.cmake
    INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Kelvo)
  write_basic_package_version_file(${PROJECT_BINARY_DIR}/KelvoConfigVersion.cmake
    COMPATIBILITY SameMajorVersion)
  install(FILES ${PROJECT_BINARY_DIR}/KelvoConfig.cmake ${PROJECT_BINARY_DIR}/KelvoConfigVersion.cmake
    DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/Kelvo)
endfunction()
