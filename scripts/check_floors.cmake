# Fails when a file of the app includes a header of a higher floor than its own, or when a screen of
# one area (a folder of UI/) includes another area's files: it opens that area's screens through the
# area's routes header (UI/<Area>/<Area>Routes.h), and what two areas share lives in UI/ itself or in a
# lower floor.
#   cmake -DCLASS_DIR=<the Class folder> -P scripts/check_floors.cmake
# Folders of the app and their floors, lowest first; a file may include its own floor and those
# below. The libraries in Class/CMakeLists.txt follow the same order.
set(floor_Service 0)
set(floor_Category 1)
set(floor_Widget 1)
set(floor_App 2)
set(floor_UI 3)
set(floor_Unreached 4)
set(floor_Debug 5)
set(floor_Root 6)

cmake_policy(SET CMP0057 NEW)

# Another area's headers an area may include all the same, each with its reason.
#   The freshman form is the base class of the first-run form (Login) and of the later data change
#   (Application); a class cannot derive from a routes function.
set(area_shared_headers "UI/Login/FreshmanFormController.h")
# Files that still open another area's screens directly (their owners move them to the routes).
set(area_pending_files "")

if(NOT IS_DIRECTORY "${CLASS_DIR}")
  message(FATAL_ERROR "check_floors: CLASS_DIR is not a folder: '${CLASS_DIR}'")
endif()
file(GLOB_RECURSE files RELATIVE "${CLASS_DIR}" "${CLASS_DIR}/*.h" "${CLASS_DIR}/*.cpp" "${CLASS_DIR}/*.inc")
list(SORT files)
set(faults 0)
foreach(rel IN LISTS files)
  string(REGEX MATCH "^[^/]+" folder "${rel}")
  if(rel STREQUAL folder)
    continue() # a file at the top of Class belongs to no floor
  endif()
  if(NOT DEFINED floor_${folder})
    message(SEND_ERROR "${rel}: the folder ${folder} has no floor in scripts/check_floors.cmake")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  set(own ${floor_${folder}})
  set(area "")
  if(rel MATCHES "^UI/([^/]+)/" AND NOT rel IN_LIST area_pending_files)
    set(area "${CMAKE_MATCH_1}")
  endif()
  file(STRINGS "${CLASS_DIR}/${rel}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" header "${line}")
    string(REGEX REPLACE "^Class/" "" inside "${header}")
    string(REGEX MATCH "^[^/]+" target "${inside}")
    # Includes from outside the app (Platform/, Sandbox/, libraries) and from the same folder by
    # file name alone name no floor.
    if(inside STREQUAL target OR NOT DEFINED floor_${target})
      continue()
    endif()
    if(floor_${target} GREATER own)
      message(SEND_ERROR "${rel}: includes \"${header}\" from a higher floor (${target} is above ${folder})")
      math(EXPR faults "${faults} + 1")
    elseif(area AND inside MATCHES "^UI/([^/]+)/")
      set(other "${CMAKE_MATCH_1}")
      if(NOT other STREQUAL area AND NOT inside STREQUAL "UI/${other}/${other}Routes.h"
         AND NOT inside IN_LIST area_shared_headers)
        message(SEND_ERROR "${rel}: includes \"${header}\" of the ${other} area (open its screens through UI/${other}/${other}Routes.h)")
        math(EXPR faults "${faults} + 1")
      endif()
    endif()
  endforeach()
endforeach()
if(faults GREATER 0)
  message(FATAL_ERROR "floor check: ${faults} fault(s)")
endif()
