# Choosing the platform that libvarnok is built against.
#
# A platform is a directory whose CMakeLists.txt makes one shared library with
# varnok_platform_library and provides <kvr/SystemServices.h>: that header
# includes <kvr/Services.h> (the services every platform shares, built once in
# platforms/services) and declares the object model services. VARNOK_PLATFORM
# names the directory, relative to the source root or absolute; the default is
# the stand-in, `platforms/standin`; the kernel platform is `platforms/occt`.
# A build tree holds one platform: two cannot share a process, as both define
# the services. VARNOK_PLATFORM_NAME is the directory's own name (standin,
# occt, or a porter's), by which the top level decides what else is built.
#
# A porter's platform directory may hold a subdirectory `host/`, which the top
# level adds last, after the library, the Qt model, the scenario library,
# GoogleTest, the test helpers and the conformance suite
# (varnok_add_conformance_suite): the place for that platform's own
# programs, tests and benchmarks (built in <build>/platform-host). Of the
# project's own platforms only the example has one; the stand-in's and the
# kernel's programs are in examples/, their tests in tests/.
set(VARNOK_PLATFORM platforms/standin CACHE STRING
    "The platform directory libvarnok is built against (relative to the source root, or absolute)")
if(IS_ABSOLUTE "${VARNOK_PLATFORM}")
  set(VARNOK_PLATFORM_DIR "${VARNOK_PLATFORM}")
else()
  get_filename_component(VARNOK_PLATFORM_DIR "${PROJECT_SOURCE_DIR}/${VARNOK_PLATFORM}" ABSOLUTE)
endif()
if(NOT EXISTS "${VARNOK_PLATFORM_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "VARNOK_PLATFORM=${VARNOK_PLATFORM}: no CMakeLists.txt in ${VARNOK_PLATFORM_DIR}")
endif()
# The stand-in's own tests (those that use its controls), benchmarks, demo
# and fuzzers need the stand-in.
get_filename_component(VARNOK_PLATFORM_NAME "${VARNOK_PLATFORM_DIR}" NAME)
if(VARNOK_PLATFORM_DIR STREQUAL "${PROJECT_SOURCE_DIR}/platforms/standin")
  set(VARNOK_STANDIN ON)
else()
  set(VARNOK_STANDIN OFF)
  message(STATUS "varnok: built against the platform in ${VARNOK_PLATFORM_DIR}; the core's tests that use the stand-in's controls, the benchmarks, the demo and the fuzzers are left out")
endif()

# varnok_platform_library(target SOURCES source... VERSION_SCRIPT file
#                         [EXPORT_NAME name]): the platform's shared library.
# It takes the shared services in whole (so it exports them beside its own
# object model), exports through KVR_PLATFORM_API, and is what libvarnok links
# as varnok::platform. Its public include directories must give
# <kvr/SystemServices.h>; the shared services' headers come with it.
function(varnok_platform_library target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "EXPORT_NAME;VERSION_SCRIPT" "SOURCES")
  if(NOT arg_EXPORT_NAME)
    set(arg_EXPORT_NAME platform)
  endif()
  add_library(${target} SHARED ${arg_SOURCES})
  target_compile_definitions(${target} PRIVATE KVR_PLATFORM_BUILD)
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${VARNOK_SERVICES_INCLUDE_DIR}>
                                              $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  # Every object of the services archive, not only those the platform's own
  # sources need: hosts call the services too.
  target_link_libraries(${target} PRIVATE -Wl,--whole-archive varnok_platform_services -Wl,--no-whole-archive)
  varnok_shared_library(${target} EXPORT_NAME ${arg_EXPORT_NAME} VERSION_SCRIPT ${arg_VERSION_SCRIPT} STRICT)
  set_property(GLOBAL PROPERTY VARNOK_PLATFORM_TARGET ${target})
  if(NOT arg_EXPORT_NAME STREQUAL "platform")
    add_library(varnok::platform ALIAS ${target})
  endif()
endfunction()

# varnok_install_platform(target [HEADERS dir...]): the install rules of a
# platform made with varnok_platform_library. With VARNOK_INSTALL on, its
# shared object goes into the export set varnokTargets (the Runtime
# component; its link name, Development), so that the installed package's
# varnok::varnok finds it as varnok::platform, and each header folder `dir`
# (relative to the calling directory: include/kvr, say) is installed under
# the include directory (Development). The package's varnok.pc names the
# platform's library by the target's OUTPUT_NAME (the target's name without
# one). With VARNOK_INSTALL off it installs nothing; a tree whose platform
# never calls it stops at configure when VARNOK_INSTALL is on, naming it.
function(varnok_install_platform target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "HEADERS")
  set_property(GLOBAL PROPERTY VARNOK_PLATFORM_INSTALLED ${target})
  if(NOT VARNOK_INSTALL)
    return()
  endif()
  varnok_install_shared_library(${target} EXPORT varnokTargets HEADERS ${arg_HEADERS}
                                DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endfunction()

# varnok_library_link_name(var target): the name by which `-l` finds the
# target's shared object: its OUTPUT_NAME, or the target's name.
function(varnok_library_link_name var target)
  get_target_property(name ${target} OUTPUT_NAME)
  if(NOT name)
    set(name ${target})
  endif()
  set(${var} ${name} PARENT_SCOPE)
endfunction()
