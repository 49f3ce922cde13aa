# Runs at install time, with the prefix then in force: the link <prefix>/bin/vostrel to the
# program and the desktop entry that starts it.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(link "${root}/${VOSTREL_BIN_DIR}/vostrel")
file(MAKE_DIRECTORY "${root}/${VOSTREL_BIN_DIR}")
file(RELATIVE_PATH target "${CMAKE_INSTALL_PREFIX}/${VOSTREL_BIN_DIR}"
     "${CMAKE_INSTALL_PREFIX}/${VOSTREL_APP_DIR}/vostrel")
file(REMOVE "${link}")
file(CREATE_LINK "${target}" "${link}" SYMBOLIC)
message(STATUS "Installing: ${link} -> ${target}")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${link}")

# Exec names the link's path quoted by the desktop-entry rules: inside the double quotes ", `, $
# and \ take a backslash, % is doubled; then every backslash is doubled once more for the string.
set(exec "${CMAKE_INSTALL_PREFIX}/${VOSTREL_BIN_DIR}/vostrel")
string(REPLACE "\\" "\\\\" exec "${exec}")
string(REPLACE "\"" "\\\"" exec "${exec}")
string(REPLACE "`" "\\`" exec "${exec}")
string(REPLACE "$" "\\$" exec "${exec}")
string(REPLACE "%" "%%" exec "${exec}")
string(REPLACE "\\" "\\\\" exec "${exec}")
set(VOSTREL_DESKTOP_EXEC "\"${exec}\"")
# Written straight to its place: installs into different prefixes share no file of the build.
set(entry "${root}/${VOSTREL_DATA_DIR}/applications/vostrel.desktop")
message(STATUS "Installing: ${entry}")
configure_file("${VOSTREL_DESKTOP_IN}" "${entry}" @ONLY)
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${entry}")
