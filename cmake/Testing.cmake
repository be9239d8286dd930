# Testing: GoogleTest, found once, and the helper every test program is made with.
#
# GoogleTest for every test target of the project, found once. GoogleTest's
# own package (and FindGTest from CMake 3.20) name the targets GTest::gtest
# and GTest::gtest_main; FindGTest before 3.20 has only GTest::GTest and
# GTest::Main. Sets VARNOK_GTEST (the library and its main) and
# VARNOK_GTEST_LIBRARY (the library alone, for tests with a main of their
# own), and brings gtest_discover_tests.
find_package(GTest REQUIRED)
include(GoogleTest)
if(TARGET GTest::gtest_main)
  set(VARNOK_GTEST GTest::gtest GTest::gtest_main)
  set(VARNOK_GTEST_LIBRARY GTest::gtest)
else()
  set(VARNOK_GTEST GTest::GTest GTest::Main)
  set(VARNOK_GTEST_LIBRARY GTest::GTest)
endif()

# varnok_add_gtest(NAME SOURCES source... [LIBS library...] [QT]
#                  [TIMEOUT seconds] [DEFINITIONS definition...]
#                  [LEAVE_OUT pattern...]): a GoogleTest
# program with the project's standard and warnings, each of its tests its own
# CTest entry (gtest_discover_tests). Without QT it links GoogleTest's main;
# with QT it links the Qt test main of tests/support (a QApplication on the
# offscreen platform), runs moc over its sources and runs offscreen. TIMEOUT
# caps each test (a test that needs longer has lost its complexity bound, or
# hangs); without it CTest's default holds. LEAVE_OUT names tests of the
# program (gtest patterns, Suite.Name or Suite.*) that get no CTest entry in
# this tree: the tests a platform cannot run (CMake 3.22 and later; before
# it, a program with tests to leave out is not added at all).
function(varnok_add_gtest name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "QT" "TIMEOUT" "SOURCES;LIBS;DEFINITIONS;LEAVE_OUT")
  if(arg_LEAVE_OUT AND CMAKE_VERSION VERSION_LESS 3.22)
    message(STATUS "varnok: ${name} is left out (leaving out some of its tests needs CMake 3.22)")
    return()
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBS})
  target_compile_features(${name} PRIVATE cxx_std_17)
  if(arg_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${arg_DEFINITIONS})
  endif()
  varnok_warnings(${name})
  # g++ 12 at -O2 (the sanitizer builds) warns that a std::function inside
  # <regex> "may be used uninitialized", which it is not; tests use <regex>.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${name} PRIVATE -Wno-maybe-uninitialized)
  endif()
  set(filter)
  if(arg_LEAVE_OUT)
    list(JOIN arg_LEAVE_OUT ":" left_out)
    set(filter TEST_FILTER "-${left_out}")
  endif()
  set(properties)
  if(arg_TIMEOUT)
    list(APPEND properties TIMEOUT ${arg_TIMEOUT})
  endif()
  if(arg_QT)
    target_link_libraries(${name} PRIVATE varnok_qt_test_main ${VARNOK_GTEST_LIBRARY})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    list(APPEND properties ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  else()
    target_link_libraries(${name} PRIVATE ${VARNOK_GTEST})
  endif()
  if(properties)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${filter} PROPERTIES ${properties})
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 ${filter})
  endif()
endfunction()
