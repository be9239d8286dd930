# The README's minimal host: the first ```cpp block under the heading
# "## A minimal host", written out exactly as it stands.
#   cmake -DREADME=README.md -DOUTPUT=host.cpp -P ExtractSnippet.cmake
# (also include()d by the tests' CMakeLists with the same two variables).
file(READ "${README}" text)
string(FIND "${text}" "\n## A minimal host\n" heading)
if(heading EQUAL -1)
  message(FATAL_ERROR "${README} has no section \"## A minimal host\"")
endif()
string(SUBSTRING "${text}" ${heading} -1 text)
string(FIND "${text}" "\n```cpp\n" open)
if(open EQUAL -1)
  message(FATAL_ERROR "no ```cpp block under \"## A minimal host\" in ${README}")
endif()
math(EXPR open "${open} + 8")
string(SUBSTRING "${text}" ${open} -1 text)
string(FIND "${text}" "\n```" close)
if(close EQUAL -1)
  message(FATAL_ERROR "the ```cpp block under \"## A minimal host\" in ${README} does not end")
endif()
math(EXPR close "${close} + 1")
string(SUBSTRING "${text}" 0 ${close} snippet)
# Written only when it changed, so that an unchanged README rebuilds nothing.
file(WRITE "${OUTPUT}.new" "${snippet}")
configure_file("${OUTPUT}.new" "${OUTPUT}" COPYONLY)
file(REMOVE "${OUTPUT}.new")
