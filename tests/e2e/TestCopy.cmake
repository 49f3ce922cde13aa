# The test copy of the program, `vostrel-e2e` (and the next version of it), with the helpers
# that drive its windows under Xvfb: the end-to-end tests use it, and so does the bench preset
# (bench/vs-chromium), which builds no tests. Its executables go to <build>/tests/e2e either way.
if(TARGET vostrel-e2e)
  return()
endif()
find_package(X11 REQUIRED)
set(_e2e_dir ${CMAKE_CURRENT_LIST_DIR})

# The test build's hosts come from the service the test started (VostrelConfig.h).
add_library(vostrel_e2e_hosts STATIC ${_e2e_dir}/TestHosts.c)

# Rebuilds a library of the program with the test hosts; its program libraries are swapped for
# their test builds too.
set(VOSTREL_E2E_CLONES vostrel_shellutils vostrel_update vostrel_account vostrel_notices vostrel_app)
function(vostrel_e2e_clone name)
  get_target_property(srcs ${name} SOURCES)
  get_target_property(srcdir ${name} SOURCE_DIR)
  set(abs)
  foreach(s ${srcs})
    if(IS_ABSOLUTE "${s}")
      list(APPEND abs "${s}")
    else()
      list(APPEND abs "${srcdir}/${s}")
    endif()
  endforeach()
  add_library(${name}_e2e STATIC ${abs})
  set_target_properties(${name}_e2e PROPERTIES AUTOMOC ON AUTORCC ON)
  set(mapped)
  get_target_property(libs ${name} LINK_LIBRARIES)
  foreach(l ${libs})
    if(l IN_LIST VOSTREL_E2E_CLONES AND TARGET ${l}_e2e)
      list(APPEND mapped ${l}_e2e)
    else()
      list(APPEND mapped ${l})
    endif()
  endforeach()
  target_link_libraries(${name}_e2e PUBLIC ${mapped} vostrel_e2e_hosts)
  get_target_property(incs ${name} INCLUDE_DIRECTORIES)
  if(incs)
    target_include_directories(${name}_e2e PRIVATE ${incs})
  endif()
  get_target_property(defs ${name} COMPILE_DEFINITIONS)
  if(defs)
    target_compile_definitions(${name}_e2e PRIVATE ${defs})
  endif()
  target_compile_definitions(${name}_e2e PUBLIC VOSTREL_TEST_HOSTS)
endfunction()
foreach(lib ${VOSTREL_E2E_CLONES})
  if(TARGET ${lib})
    vostrel_e2e_clone(${lib})
  endif()
endforeach()

add_executable(vostrel-e2e ${PROJECT_SOURCE_DIR}/app/main.cpp)
target_link_libraries(vostrel-e2e PRIVATE vostrel_app_e2e)
if(TARGET vostrel_version_note)
  target_link_libraries(vostrel-e2e PRIVATE vostrel_version_note)
endif()
# The same program one version on: the update that the self-update scenarios install.
add_executable(vostrel-e2e-next ${PROJECT_SOURCE_DIR}/app/main.cpp)
target_link_libraries(vostrel-e2e-next PRIVATE vostrel_app_e2e vostrel_version_note_next)

# Sends a window the window manager's close request (there is no window manager under Xvfb).
add_executable(e2e-wmclose ${_e2e_dir}/wmclose.c)
target_link_libraries(e2e-wmclose PRIVATE X11::X11)

# Publishes a work area on the root window, as a window manager would.
add_executable(e2e-workarea ${_e2e_dir}/workarea.c)
target_link_libraries(e2e-workarea PRIVATE X11::X11)
set_target_properties(vostrel-e2e vostrel-e2e-next e2e-wmclose e2e-workarea PROPERTIES
                      RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/tests/e2e)
