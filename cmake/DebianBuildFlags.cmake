# Debian's build flags, as a Debian package is built: the hardening of dpkg-buildflags with every
# feature on (fortified calls, stack protector, read-only relocations bound at start, PIE). The
# build type keeps choosing optimisation and debug information.
find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
            ${DPKG_BUILDFLAGS} --get ${kind}
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  list(FILTER flags EXCLUDE REGEX "^(-g|-O[0-9s]?)$")
  set(debian_${kind} ${flags})
endforeach()
add_compile_options(${debian_CPPFLAGS}
                    "$<$<COMPILE_LANGUAGE:C>:${debian_CFLAGS}>"
                    "$<$<COMPILE_LANGUAGE:CXX>:${debian_CXXFLAGS}>")
add_link_options(${debian_LDFLAGS})
message(STATUS "Debian build flags: ${debian_CPPFLAGS} ${debian_CXXFLAGS} ${debian_LDFLAGS}")
