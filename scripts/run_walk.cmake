# Runs one screen-walk script (docs/walk/*.txt) as a person would on a fresh install: a new app home
# in a temporary folder, the program started there, so the screenshots the script takes land in that
# folder and go with it.
#   cmake -DKESTRO=path/to/kestro -DSCRIPT=docs/walk/area.txt -P scripts/run_walk.cmake
if(NOT KESTRO OR NOT SCRIPT)
  message(FATAL_ERROR "run_walk: give -DKESTRO=... and -DSCRIPT=...")
endif()
set(base "$ENV{TMPDIR}")
if(NOT base)
  set(base /tmp)
endif()
get_filename_component(name "${SCRIPT}" NAME_WE)
string(RANDOM LENGTH 8 suffix)
set(work "${base}/kestro-walk-${name}-${suffix}")
file(MAKE_DIRECTORY "${work}")
execute_process(COMMAND "${KESTRO}" --home "${work}/home" --script "${SCRIPT}"
                WORKING_DIRECTORY "${work}" RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
file(REMOVE_RECURSE "${work}")
if(NOT result EQUAL 0)
  # The program names the script's line that failed; the screen before it is printed above that.
  string(LENGTH "${output}" length)
  if(length GREATER 6000)
    math(EXPR from "${length} - 6000")
    string(SUBSTRING "${output}" ${from} -1 output)
  endif()
  message(FATAL_ERROR "${SCRIPT} failed (${result}):\n${output}")
endif()
message(STATUS "${SCRIPT}: walked")
