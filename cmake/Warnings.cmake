# varnok_warnings(target [STRICT]): the project's warning flags, private to
# the target. STRICT adds the stricter warnings a parent project may build
# with (-Wconversion -Wsign-conversion -Wshadow); the two libraries use it.
function(varnok_warnings target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "STRICT" "" "")
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
    if(arg_STRICT)
      target_compile_options(${target} PRIVATE -Wconversion -Wsign-conversion -Wshadow)
    endif()
    if(VARNOK_WARNINGS_AS_ERRORS)
      target_compile_options(${target} PRIVATE -Werror)
    endif()
  endif()
endfunction()
