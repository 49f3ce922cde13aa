# The main window, the entry sequence and the executable `vostrel`. The program's code is the
# library vostrel_app; main.cpp only calls it (the end-to-end tests build their own copy).
file(GLOB app_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
list(FILTER app_sources EXCLUDE REGEX "/(main\\.cpp|ShellUtils[^/]*|VersionNote\\.c)$")
add_library(vostrel_app STATIC ${app_sources})
set_target_properties(vostrel_app PROPERTIES AUTOMOC ON)
target_link_libraries(vostrel_app PUBLIC vostrel_config vostrel_account vostrel_notices vostrel_shellutils
                      vostrel_platform_qt
                      Qt6::Widgets Qt6::Network Qt6::WebEngineWidgets)

add_executable(vostrel ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
target_link_libraries(vostrel PRIVATE vostrel_app vostrel_version_note)
# The login dialog's local banner lives beside the executable.
add_custom_command(TARGET vostrel POST_BUILD
                   COMMAND ${CMAKE_COMMAND} -E copy_if_different
                           ${CMAKE_CURRENT_SOURCE_DIR}/ad.jpg $<TARGET_FILE_DIR:vostrel>/ad.jpg)
