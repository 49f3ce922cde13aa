# vostrel_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>]
#                  [ENVIRONMENT <VAR=value...>] [TIMEOUT <seconds>])
# One QtTest executable per test class. Tests labelled unit or gui run on the offscreen platform
# unless they set QT_QPA_PLATFORM themselves. Without TIMEOUT a test gets what its label's tests
# fit in with room for a loaded machine (the slowest unit test takes about 10 s, the slowest gui
# test about 20 s on the ci build): a hang costs a minute or two, not the preset's 900 s.
function(vostrel_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(NOT VOSTREL_TESTS)
    return()
  endif()
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE Qt6::Test ${T_LIBS})
  set_target_properties(${T_NAME} PROPERTIES AUTOMOC ON)
  target_compile_definitions(${T_NAME} PRIVATE VOSTREL_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set(env "QT_QPA_PLATFORM=offscreen" "LC_ALL=C.UTF-8"
      "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp:print_suppressions=0"
      ${T_ENVIRONMENT})
  if(NOT T_TIMEOUT)
    if("gui" IN_LIST T_LABELS)
      set(T_TIMEOUT 120)
    else()
      set(T_TIMEOUT 60)
    endif()
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${env}"
                       TIMEOUT ${T_TIMEOUT})
endfunction()

# vostrel_add_fuzzer(NAME <name> SOURCES <files...> [LIBS <targets...>] CORPUS <dir>
#                    [SECONDS <n>])
# A libFuzzer target; CTest runs it for a short time over its corpus under the fuzz label.
function(vostrel_add_fuzzer)
  cmake_parse_arguments(F "" "NAME;CORPUS;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT VOSTREL_FUZZ)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  # A scratch copy keeps new inputs out of the checked-in corpus.
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}-corpus)
  add_test(NAME ${F_NAME}
           COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
                   ${CMAKE_COMMAND} -DFUZZER=$<TARGET_FILE:${F_NAME}> -DCORPUS=${F_CORPUS}
                   -DWORK=${work} -DSECONDS=${F_SECONDS}
                   -P ${PROJECT_SOURCE_DIR}/cmake/RunFuzzer.cmake)
  # The run's time, the corpus's first pass and libFuzzer's 10 s for one input that hangs.
  math(EXPR timeout "${F_SECONDS} * 3 + 60")
  set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz TIMEOUT ${timeout})
endfunction()

# vostrel_instrument_libraries(<dir>)
# Compiles every static and object library defined under <dir> with libFuzzer's coverage
# instrumentation (no libFuzzer main: the test executables that link them keep their own).
function(vostrel_instrument_libraries dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY" OR type STREQUAL "OBJECT_LIBRARY")
      target_compile_options(${target} PRIVATE -fsanitize=fuzzer-no-link)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(subdir IN LISTS subdirs)
    vostrel_instrument_libraries(${subdir})
  endforeach()
endfunction()
