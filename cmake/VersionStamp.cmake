# Run at every build (cmake -P): writes the version header and the readme for
# the version as the sources are now, a suffix and all, touching them only
# when their text changes. Arguments:
#   SOURCE_DIR, BINARY_DIR, VERSION (1.0.0)
#   SUFFIX   "git": derived from the work tree (scripts/version-suffix.sh),
#            and so is BUILD; anything else is used as given ("" for a
#            release, "-g<hash>" ...).
#   BUILD    the fourth number of the numeric version, with a given suffix:
#            0 for a release (the default when SUFFIX is empty), else 1-65535.

# One answer of scripts/version-suffix.sh about the work tree.
function(ask_work_tree variable)
  execute_process(COMMAND bash "${SOURCE_DIR}/scripts/version-suffix.sh" ${ARGN} "${VERSION}" "${SOURCE_DIR}"
                  OUTPUT_VARIABLE answer OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "No version from git: configure with -DTAVO_VERSION_SUFFIX=... (empty for a release) and -DTAVO_VERSION_BUILD=...")
  endif()
  set(${variable} "${answer}" PARENT_SCOPE)
endfunction()

if(SUFFIX STREQUAL "git")
  ask_work_tree(SUFFIX)
  ask_work_tree(BUILD --number)
elseif(SUFFIX STREQUAL "" AND BUILD STREQUAL "")
  set(BUILD 0)
endif()
if(NOT SUFFIX MATCHES "^(-[0-9A-Za-z.-]+)?$")
  message(FATAL_ERROR "TAVO_VERSION_SUFFIX \"${SUFFIX}\" is neither empty nor -<letters, digits, dots, dashes>")
endif()
# Explorer shows the numeric version as the file version, not the flags: only
# a release may read N.N.N.0 there.
if(SUFFIX STREQUAL "")
  if(NOT BUILD STREQUAL "0")
    message(FATAL_ERROR "TAVO_VERSION_BUILD \"${BUILD}\" with no suffix: a release's fourth number is 0")
  endif()
elseif(NOT BUILD MATCHES "^[1-9][0-9]*$" OR BUILD GREATER 65535)
  message(FATAL_ERROR "TAVO_VERSION_BUILD \"${BUILD}\" with the suffix ${SUFFIX}: give 1-65535")
endif()

string(REPLACE "." ";" parts "${VERSION}")
list(GET parts 0 PROJECT_VERSION_MAJOR)
list(GET parts 1 PROJECT_VERSION_MINOR)
list(GET parts 2 PROJECT_VERSION_PATCH)
set(TAVO_VERSION_BUILD "${BUILD}")
set(TAVO_VERSION_TEXT "${VERSION}${SUFFIX}")
# A build with a suffix is not a release: its version resource says so.
if(NOT SUFFIX STREQUAL "")
  string(SUBSTRING "${SUFFIX}" 1 -1 TAVO_PRIVATE_BUILD)
endif()
configure_file("${SOURCE_DIR}/app/Version.h.in" "${BINARY_DIR}/generated/app/Version.h" @ONLY)
configure_file("${SOURCE_DIR}/package/readme.txt.in" "${BINARY_DIR}/package/readme.txt" @ONLY NEWLINE_STYLE CRLF)
