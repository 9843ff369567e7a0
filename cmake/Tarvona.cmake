# Each folder of the tree is one static library built from the .cpp files in
# it (a folder's main.cpp belongs to its program, not to its library).
function(tarvona_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "/main\\.cpp$")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  else()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
  endif()
endfunction()

# One GoogleTest binary per test folder, its tests labelled with the folder's
# name so that `ctest -L <folder>` runs one area. Tests find their fixtures
# through TARVONA_SOURCE_DIR and TARVONA_TEST_DIR.
function(tarvona_tests folder)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(APPEND srcs ${ARG_SOURCES})
  if(NOT srcs)
    return()
  endif()
  add_executable(test_${folder} ${srcs})
  target_link_libraries(test_${folder} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(test_${folder} PRIVATE
    TARVONA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    TARVONA_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    TARVONA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # Test names come from the name generators of the parameterised tests;
  # NO_PRETTY_VALUES keeps the printed parameter values out of them.
  gtest_discover_tests(test_${folder}
    NO_PRETTY_VALUES
    PROPERTIES LABELS ${folder}
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endfunction()
