# A snippet of the README: the first ```cpp block under the heading
# "## <SECTION>" (by default "A minimal host", the README's minimal host),
# written out exactly as it stands.
#   cmake -DREADME=README.md -DOUTPUT=host.cpp [-DSECTION=...] -P ExtractSnippet.cmake
# (also include()d by the tests' CMakeLists with the same variables).
if(NOT DEFINED SECTION)
  set(SECTION "A minimal host")
endif()
file(READ "${README}" text)
string(FIND "${text}" "\n## ${SECTION}\n" heading)
if(heading EQUAL -1)
  message(FATAL_ERROR "${README} has no section \"## ${SECTION}\"")
endif()
string(SUBSTRING "${text}" ${heading} -1 text)
string(FIND "${text}" "\n```cpp\n" open)
if(open EQUAL -1)
  message(FATAL_ERROR "no ```cpp block under \"## ${SECTION}\" in ${README}")
endif()
math(EXPR open "${open} + 8")
string(SUBSTRING "${text}" ${open} -1 text)
string(FIND "${text}" "\n```" close)
if(close EQUAL -1)
  message(FATAL_ERROR "the ```cpp block under \"## ${SECTION}\" in ${README} does not end")
endif()
math(EXPR close "${close} + 1")
string(SUBSTRING "${text}" 0 ${close} snippet)
# Written only when it changed, so that an unchanged README rebuilds nothing.
file(WRITE "${OUTPUT}.new" "${snippet}")
configure_file("${OUTPUT}.new" "${OUTPUT}" COPYONLY)
file(REMOVE "${OUTPUT}.new")
