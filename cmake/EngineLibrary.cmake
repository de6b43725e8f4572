# engine_library(NAME DIR...): a shared library made of every source below the given folders.
function(engine_library name)
  set(sources)
  foreach(dir IN LISTS ARGN)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  if(NOT sources)
    # A library whose folders hold no sources yet still exists, so the link order is fixed.
    set(placeholder ${CMAKE_BINARY_DIR}/generated/${name}_empty.cpp)
    file(WRITE ${placeholder} "")
    set(sources ${placeholder})
  endif()
  add_library(${name} SHARED ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/include)
endfunction()

# engine_test(NAME DIR LIBS... [CAMPAIGN SUITE...]): one GoogleTest executable made of every test
# source in a folder. CTest runs it as ENGINE_TEST_SHARDS processes, each a shard of its tests
# (GoogleTest's own sharding), so start-up is paid a few times, not once per test. The suites
# named after CAMPAIGN (long randomised campaigns) run in shards of their own with the label
# "campaign", started first. A failing shard prints the failing tests by name.
set(ENGINE_TEST_SHARDS 4 CACHE STRING "Processes that each test executable is split into")
function(engine_test name dir)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "CAMPAIGN")
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT found)
    return()
  endif()
  add_executable(${name} ${found})
  target_link_libraries(${name} PRIVATE ${arg_UNPARSED_ARGUMENTS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})

  set(filter "*")
  if(arg_CAMPAIGN)
    set(campaign)
    foreach(suite IN LISTS arg_CAMPAIGN)
      list(APPEND campaign "${suite}.*")
    endforeach()
    list(JOIN campaign ":" campaign)
    set(filter "-${campaign}")
  endif()
  math(EXPR last "${ENGINE_TEST_SHARDS} - 1")
  foreach(i RANGE ${last})
    if(arg_CAMPAIGN)
      add_test(NAME ${name}.campaign.${i} COMMAND ${name} --gtest_brief=1 --gtest_filter=${campaign}
               WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
      set_tests_properties(${name}.campaign.${i} PROPERTIES LABELS campaign COST 1000
                           ENVIRONMENT "ENGINE_SOURCE_DIR=${CMAKE_SOURCE_DIR};GTEST_TOTAL_SHARDS=${ENGINE_TEST_SHARDS};GTEST_SHARD_INDEX=${i}")
    endif()
    add_test(NAME ${name}.${i} COMMAND ${name} --gtest_brief=1 --gtest_filter=${filter}
             WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
    set_tests_properties(${name}.${i} PROPERTIES
                         ENVIRONMENT "ENGINE_SOURCE_DIR=${CMAKE_SOURCE_DIR};GTEST_TOTAL_SHARDS=${ENGINE_TEST_SHARDS};GTEST_SHARD_INDEX=${i}")
  endforeach()
endfunction()
