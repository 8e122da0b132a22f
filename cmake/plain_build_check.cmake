# Configures the tree as a packager would (no preset) and fails when warnings would stop that
# build. Run by the suite: cmake -DSOURCE=... -DBINARY=... -P plain_build_check.cmake
file(REMOVE_RECURSE "${BINARY}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${BINARY}" -G Ninja -DCMAKE_BUILD_TYPE=Release
          -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
  RESULT_VARIABLE configured OUTPUT_QUIET)
if(configured EQUAL 0)
  file(READ "${BINARY}/compile_commands.json" commands)
endif()
file(REMOVE_RECURSE "${BINARY}")
if(NOT configured EQUAL 0)
  message(FATAL_ERROR "a plain configure failed")
endif()
if(commands MATCHES "-Werror")
  message(FATAL_ERROR "a plain build treats warnings as errors")
endif()
if(NOT commands MATCHES "-Wall")
  message(FATAL_ERROR "a plain build lost its warnings")
endif()
