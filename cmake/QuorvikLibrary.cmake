# qv_library(<target> [DIR <folder>] [DEPS <targets...>])
# One static library from every .cpp of a folder (not recursive), compiled in batches: names
# local to one file must differ from those of the folder's other files. A folder without
# sources yet gives an interface library, so dependants link either way.
function(qv_library target)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    qv_unity(${target})
  else()
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# qv_test(<name> [DIR <folder>] [DEPS <targets...>] [PROPERTIES ...] [FILTER <gtest filter>]
#         [EXCLUDE <files of the folder built apart...>] [LONG <Suite.Test...>])
# One GoogleTest executable from every .cpp of a test folder; each test is
# registered with CTest through gtest_discover_tests (only those FILTER selects). The LONG tests
# are started among the first: started last, one of them would end the run alone.
function(qv_test name)
  cmake_parse_arguments(ARG "" "DIR;FILTER" "DEPS;PROPERTIES;EXCLUDE;LONG" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp)
  foreach(file ${ARG_EXCLUDE})
    list(REMOVE_ITEM sources ${ARG_DIR}/${file})
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} qv_testsupport GTest::gtest GTest::gtest_main)
  qv_unity(${name})
  set(discovery DISCOVERY_TIMEOUT 60)
  if(ARG_FILTER)
    list(APPEND discovery TEST_FILTER ${ARG_FILTER})
  endif()
  if(ARG_PROPERTIES)
    list(APPEND discovery PROPERTIES ${ARG_PROPERTIES})
  endif()
  gtest_discover_tests(${name} ${discovery})
  if(ARG_LONG)
    # Read by ctest after the discovered tests, which it gives a cost to.
    set(long_tests ${CMAKE_CURRENT_BINARY_DIR}/${name}_long.cmake)
    list(JOIN ARG_LONG " " names)
    file(CONFIGURE OUTPUT ${long_tests} CONTENT "set_tests_properties(${names} PROPERTIES COST 20)\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${long_tests})
  endif()
endfunction()

# qv_unity(<target>)
# Compiles a target's files in batches of sixteen: each file pulls in most of the program's headers
# (a test file the test framework too), and parsing them again is most of the build.
function(qv_unity target)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 16)
endfunction()
