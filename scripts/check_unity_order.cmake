cmake_minimum_required(VERSION 3.20)
# Checks that the build in BUILD_DIR and one configured with the files of each compile unit in the
# other order (KESTRO_UNITY_REVERSED flipped) cut the same units: every unit of every target holds
# the same files in both, in reverse order. Only then does a file that leans on an earlier file of its
# unit fail one of the two builds (it meets that file after itself in the other one).
#
#   cmake -DBUILD_DIR=build [-DOTHER_DIR=DIR] -P scripts/check_unity_order.cmake
#
# OTHER_DIR (default BUILD_DIR/unity-order-check) is configured afresh each time from BUILD_DIR's
# cache (its compiler, generator and KESTRO_ settings), the order flipped; only its unit files are
# compared, nothing is built.
if(NOT BUILD_DIR OR NOT EXISTS "${BUILD_DIR}/CMakeCache.txt")
  message(FATAL_ERROR "unity order check: BUILD_DIR must name a configured build folder")
endif()
get_filename_component(BUILD_DIR "${BUILD_DIR}" ABSOLUTE)
if(NOT OTHER_DIR)
  set(OTHER_DIR "${BUILD_DIR}/unity-order-check")
endif()

load_cache("${BUILD_DIR}" READ_WITH_PREFIX cache_ CMAKE_HOME_DIRECTORY KESTRO_UNITY_REVERSED)
if(cache_KESTRO_UNITY_REVERSED)
  set(other_order OFF)
else()
  set(other_order ON)
endif()

# The other folder starts from the build's own cache and compiler description, with only the order
# flipped: the same compiler, generator, KESTRO_ settings and found libraries, and configuring it
# runs none of the compiler and library probes again (a third of the time, much more on a loaded
# machine, where each probe waits for a core).
file(REMOVE_RECURSE "${OTHER_DIR}")
file(GLOB compiler_description LIST_DIRECTORIES true "${BUILD_DIR}/CMakeFiles/[0-9]*.[0-9]*")
file(COPY ${compiler_description} DESTINATION "${OTHER_DIR}/CMakeFiles")
# Read whole, not as a list: many entries hold semicolons. The order comes from the command line.
file(READ "${BUILD_DIR}/CMakeCache.txt" cache)
string(REGEX REPLACE "\nCMAKE_CACHEFILE_DIR:INTERNAL=[^\n]*" "\nCMAKE_CACHEFILE_DIR:INTERNAL=${OTHER_DIR}" cache "${cache}")
file(WRITE "${OTHER_DIR}/CMakeCache.txt" "${cache}")
execute_process(
  COMMAND ${CMAKE_COMMAND} -S "${cache_CMAKE_HOME_DIRECTORY}" -B "${OTHER_DIR}" "-DKESTRO_UNITY_REVERSED=${other_order}"
  RESULT_VARIABLE configured OUTPUT_VARIABLE configure_output ERROR_VARIABLE configure_output)
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "unity order check: configuring ${OTHER_DIR} failed:\n${configure_output}")
endif()

# The units of a build, by their path under the folder; a folder of a check's own (this one's, the
# fixtures of other checks) is not the build's.
function(units_of dir out)
  file(GLOB_RECURSE found RELATIVE "${dir}" "${dir}/unity_*_cxx.cxx")
  list(FILTER found INCLUDE REGEX "/Unity/unity_[^/]*_cxx\\.cxx$")
  list(FILTER found EXCLUDE REGEX "^(unity-order-check|tests/alone_fixture)/")
  list(SORT found)
  set(${out} ${found} PARENT_SCOPE)
endfunction()
function(files_of unit out)
  file(STRINGS "${unit}" lines REGEX "^#include \"")
  list(TRANSFORM lines REPLACE "^#include \"([^\"]+)\".*$" "\\1")
  set(${out} ${lines} PARENT_SCOPE)
endfunction()

units_of("${BUILD_DIR}" ours)
units_of("${OTHER_DIR}" theirs)
set(faults 0)
if(NOT ours STREQUAL theirs)
  message("unity order check: the two builds do not make the same unit files")
  math(EXPR faults "${faults} + 1")
endif()
list(LENGTH ours count)
set(multi 0)
foreach(unit IN LISTS ours)
  if(NOT EXISTS "${OTHER_DIR}/${unit}")
    continue()
  endif()
  files_of("${BUILD_DIR}/${unit}" a)
  files_of("${OTHER_DIR}/${unit}" b)
  list(REVERSE b)
  list(LENGTH a files)
  if(files GREATER 1)
    math(EXPR multi "${multi} + 1")
  endif()
  if(NOT a STREQUAL b)
    message("unity order check: ${unit} does not hold the same files as in the other order, reversed")
    math(EXPR faults "${faults} + 1")
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "unity order check: no compile units in ${BUILD_DIR}")
endif()
if(faults GREATER 0)
  message(FATAL_ERROR "unity order check: ${faults} fault(s)")
endif()
file(REMOVE_RECURSE "${OTHER_DIR}")
message("unity order check: the ${count} units (${multi} of several files) hold the same files in both orders")
