# varnok_shared_library(target EXPORT_NAME name [VERSION_SCRIPT file]
#                       [ORIGIN_RPATH] [STRICT]): what the project's three
# shared libraries (the platform, the library, the Qt model) share. The
# target gets its namespaced alias varnok::<name>, C++17 for its users,
# hidden visibility, the project's version as VERSION and its major as
# SOVERSION, the warning flags (STRICT: the stricter set), and, with
# VERSION_SCRIPT, exports fixed by that GNU version script and no undefined
# symbols left at link time. ORIGIN_RPATH: installed, it finds the shared
# objects it needs beside it.
function(varnok_shared_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "ORIGIN_RPATH;STRICT" "EXPORT_NAME;VERSION_SCRIPT" "")
  add_library(varnok::${arg_EXPORT_NAME} ALIAS ${target})
  target_compile_features(${target} PUBLIC cxx_std_17)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR}
    EXPORT_NAME ${arg_EXPORT_NAME})
  if(arg_VERSION_SCRIPT)
    target_link_options(${target} PRIVATE "LINKER:--version-script=${arg_VERSION_SCRIPT}" "LINKER:--no-undefined")
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${arg_VERSION_SCRIPT})
  endif()
  if(arg_ORIGIN_RPATH)
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN")
  endif()
  if(arg_STRICT)
    varnok_warnings(${target} STRICT)
  else()
    varnok_warnings(${target})
  endif()
endfunction()

# varnok_install_shared_library(target EXPORT set HEADERS dir DESTINATION dir):
# installs the shared object (the Runtime component; its link name, the
# Development one) into the export set, and the header folder `dir` under
# the include directory's DESTINATION (Development).
function(varnok_install_shared_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "EXPORT;HEADERS;DESTINATION" "")
  install(TARGETS ${target} EXPORT ${arg_EXPORT}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)
  install(DIRECTORY ${arg_HEADERS} DESTINATION ${arg_DESTINATION} COMPONENT Development)
endfunction()
