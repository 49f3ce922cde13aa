# The main window, the entry sequence and the executable. The program's code lives in the
# vostrel_app library so that a test build can compile it again with the hosts of a local
# service (vostrel_add_app_build below).
file(GLOB app_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
list(FILTER app_sources EXCLUDE REGEX "/(main|ShellUtils[^/]*)\\.(cpp|h)$")
set(VOSTREL_APP_SOURCES ${app_sources} CACHE INTERNAL "")
set(VOSTREL_APP_MAIN ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp CACHE INTERNAL "")

# vostrel_add_app_build(<suffix> <config-include-dir>): the program's library and executable,
# built with the VostrelConfig.h found in <config-include-dir>.
function(vostrel_add_app_build suffix config_dir)
  add_library(vostrel_app${suffix} STATIC ${VOSTREL_APP_SOURCES})
  set_target_properties(vostrel_app${suffix} PROPERTIES AUTOMOC ON)
  target_include_directories(vostrel_app${suffix} BEFORE PUBLIC ${config_dir})
  target_link_libraries(vostrel_app${suffix} PUBLIC vostrel_platform_qt
                        Qt6::Widgets Qt6::Network Qt6::WebEngineWidgets)
  string(REPLACE "_" "-" exe_suffix "${suffix}")
  add_executable(vostrel${exe_suffix} ${VOSTREL_APP_MAIN})
  target_link_libraries(vostrel${exe_suffix} PRIVATE vostrel_app${suffix})
endfunction()

vostrel_add_app_build("" ${PROJECT_BINARY_DIR}/generated)
