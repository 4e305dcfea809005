# Everything that carries the version, made from project(Tavo VERSION ...) and
# the suffix that says what the sources are (none for a release): the version
# resource's header, and the readme and licence that go into the zip
# (package/ in the build folder, CR LF as Notepad wants them). The header and
# the readme are written at every build, so a commit or an edit made since the
# last configure shows in the next build.
set(TAVO_VERSION_SUFFIX "git" CACHE STRING
    "What follows the version: \"git\" derives it from the work tree at each build (-g<hash>, -g<hash>-dirty, nothing when HEAD is tagged v<version>); anything else is used as given, empty for a release")
set(TAVO_VERSION_BUILD "" CACHE STRING
    "The fourth number of the numeric version when TAVO_VERSION_SUFFIX is given: 0 for a release (the default with an empty suffix), 1-65535 otherwise; scripts/version-suffix.sh --number says which")
add_custom_target(tavo_version_stamp
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DBINARY_DIR=${PROJECT_BINARY_DIR}
          -DVERSION=${PROJECT_VERSION} -DSUFFIX=${TAVO_VERSION_SUFFIX}
          -DBUILD=${TAVO_VERSION_BUILD}
          -P ${PROJECT_SOURCE_DIR}/cmake/VersionStamp.cmake
  BYPRODUCTS ${PROJECT_BINARY_DIR}/generated/app/Version.h ${PROJECT_BINARY_DIR}/package/readme.txt
  COMMENT "Version and readme for the sources as they are"
  VERBATIM)
add_dependencies(Tavo tavo_version_stamp)
target_include_directories(Tavo PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated/app)
configure_file(LICENSE package/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
