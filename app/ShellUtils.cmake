# Desktop utilities (app/ShellUtils): the one piece of app/ that account/ and notices/ link.
# The rest of app/ (Application.cmake) must leave ShellUtils.* and VersionNote.c out of its sources.
add_library(vostrel_shellutils STATIC ${CMAKE_CURRENT_LIST_DIR}/ShellUtils.cpp
            ${CMAKE_CURRENT_LIST_DIR}/ShellUtils.h)
target_link_libraries(vostrel_shellutils PUBLIC vostrel_core Qt6::Core Qt6::Gui Qt6::Widgets)

# The file version note. An executable gets it with one line:
#   target_link_libraries(<exe> PRIVATE vostrel_version_note)
# (an object library: its object goes straight into the executable, so the note is kept).
add_library(vostrel_version_note OBJECT ${CMAKE_CURRENT_LIST_DIR}/VersionNote.c)
target_link_libraries(vostrel_version_note PRIVATE vostrel_config)
