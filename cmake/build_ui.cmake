# Builds ui/dist with npm when it is missing or older than one of the page's
# sources (listed in INPUT_LIST). Runs npm ci only when node_modules is
# missing or older than the lock file, so a working node_modules is kept.
file(READ "${INPUT_LIST}" inputs)
set(dist_index "${UI_DIR}/dist/index.html")
set(stale FALSE)
if(NOT EXISTS "${dist_index}")
  set(stale TRUE)
else()
  foreach(input IN LISTS inputs)
    if(EXISTS "${input}" AND "${input}" IS_NEWER_THAN "${dist_index}"
       AND NOT "${dist_index}" IS_NEWER_THAN "${input}")
      set(stale TRUE)
      break()
    endif()
  endforeach()
endif()
if(NOT stale)
  # Up to date: tell the build so without rewriting anything.
  file(TOUCH_NOCREATE "${dist_index}")
  return()
endif()

set(lock_stamp "${UI_DIR}/node_modules/.package-lock.json")
if(NOT EXISTS "${lock_stamp}" OR "${UI_DIR}/package-lock.json" IS_NEWER_THAN "${lock_stamp}")
  execute_process(COMMAND "${NPM}" ci --no-audit --no-fund WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${UI_DIR}")
  endif()
endif()
execute_process(COMMAND "${NPM}" run build WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "npm run build failed in ${UI_DIR}")
endif()
