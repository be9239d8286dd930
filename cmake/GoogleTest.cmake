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
