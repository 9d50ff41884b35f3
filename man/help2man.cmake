# One manual page: help2man on TOOL with the sections of INCLUDE. The version
# is the tool's own --version when it has one, else the project's.
execute_process(COMMAND ${TOOL} --version RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
set(version_args)
if(NOT rc EQUAL 0)
  set(version_args --version-string=${VERSION})
endif()
# The programs print no code page 936 text in --help; the C locale keeps any
# terminal conversion out of the page.
set(ENV{LC_ALL} C.UTF-8)
execute_process(
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr --section=1 --name=${NAME}
          --include=${INCLUDE} ${version_args} --output=${OUT} ${TOOL}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "help2man ${TOOL}: ${err}")
endif()
