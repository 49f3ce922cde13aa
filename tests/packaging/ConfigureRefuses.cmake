# Configures the sources with SETTINGS (-D arguments between "|") in a scratch folder WORK and
# passes when the configure stops with a message matching EXPECT.
string(REPLACE "|" ";" SETTINGS "${SETTINGS}")
file(REMOVE_RECURSE "${WORK}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${SOURCE}" -B "${WORK}" -G Ninja -DVOSTREL_TESTS=OFF
          -DVOSTREL_BENCH=OFF -DVOSTREL_DEVSERVICE=OFF ${SETTINGS}
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE out)
file(REMOVE_RECURSE "${WORK}")
if(code EQUAL 0)
  message(FATAL_ERROR "the configure took ${SETTINGS}")
endif()
if(NOT out MATCHES "${EXPECT}")
  message(FATAL_ERROR "the configure stopped for another reason:\n${out}")
endif()
