# Fails when a file of the sandbox includes a header of a higher floor than its own.
#   cmake -DSANDBOX_DIR=<the Sandbox folder> -P scripts/check_sandbox_floors.cmake
# Folders of the sandbox and their floors, lowest first; a file may include its own floor and those
# below. The files at the top of the folder (the server that puts the sandbox together, main.cpp)
# are the highest floor. Sandbox/README.md ("Rooms") says what each folder holds.
set(floor_base 0)     # database, clock, keys, catalogue, pictures, allocator
set(floor_http 1)     # the HTTP engine: connections, workers, request envelopes
set(floor_hub 2)      # sessions, passwords, SMS codes, shared helpers, the platform's own messages
set(floor_seed 3)     # the demo school and a school's data
set(floor_services 4) # the functions by area, and the table that finds a function's area
set(floor_relay 5)    # the messaging relay
set(floor_top 6)

if(NOT IS_DIRECTORY "${SANDBOX_DIR}")
  message(FATAL_ERROR "check_sandbox_floors: SANDBOX_DIR is not a folder: '${SANDBOX_DIR}'")
endif()
file(GLOB_RECURSE files RELATIVE "${SANDBOX_DIR}" "${SANDBOX_DIR}/*.h" "${SANDBOX_DIR}/*.cpp" "${SANDBOX_DIR}/*.inc")
list(SORT files)
set(faults 0)
foreach(rel IN LISTS files)
  string(REGEX MATCH "^[^/]+" folder "${rel}")
  if(rel STREQUAL folder)
    set(folder top)
  elseif(NOT DEFINED floor_${folder} OR folder STREQUAL "top")
    message(SEND_ERROR "${rel}: the folder ${folder} has no floor in scripts/check_sandbox_floors.cmake")
    math(EXPR faults "${faults} + 1")
    continue()
  endif()
  set(own ${floor_${folder}})
  file(STRINGS "${SANDBOX_DIR}/${rel}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"Sandbox/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"Sandbox/([^\"]*)\".*$" "\\1" inside "${line}")
    string(REGEX MATCH "^[^/]+" target "${inside}")
    if(inside STREQUAL target)
      set(target top)
    elseif(NOT DEFINED floor_${target})
      message(SEND_ERROR "${rel}: includes \"Sandbox/${inside}\" from a folder without a floor")
      math(EXPR faults "${faults} + 1")
      continue()
    endif()
    if(floor_${target} GREATER own)
      message(SEND_ERROR "${rel}: includes \"Sandbox/${inside}\" from a higher floor (${target} is above ${folder})")
      math(EXPR faults "${faults} + 1")
    endif()
  endforeach()
endforeach()
if(faults GREATER 0)
  message(FATAL_ERROR "sandbox floor check: ${faults} fault(s)")
endif()
