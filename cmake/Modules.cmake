# One static library per back-end module.
#   quillora_module(NAME [DEPS module...] [LIBS target...])
# takes every .cpp under src/NAME/; what it offers other modules is declared in
# src/NAME.h. A folder src/NAME/SUB/ with its own header src/NAME/SUB.h beside it is a
# module of its own ("dependencies/installers"), declared on its own line, and is left
# out of NAME. Modules depend on each other only through DEPS, so a module and its tests
# build without compiling the rest of the program.
function(quillora_module name)
  cmake_parse_arguments(M "" "" "DEPS;LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
  file(GLOB submodule_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.h)
  foreach(header IN LISTS submodule_headers)
    string(REGEX REPLACE "\\.h$" "" sub_folder "${header}")
    if(IS_DIRECTORY ${sub_folder})
      list(FILTER sources EXCLUDE REGEX "^${sub_folder}/")
    endif()
  endforeach()
  string(REPLACE "/" "_" target "q_${name}")
  set(deps)
  foreach(d IN LISTS M_DEPS)
    string(REPLACE "/" "_" dt "q_${d}")
    list(APPEND deps ${dt})
  endforeach()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${deps} ${M_LIBS})
  else()
    # Declared but not written yet: an empty interface keeps dependants linking.
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${deps} ${M_LIBS})
  endif()
  set_property(GLOBAL APPEND PROPERTY QUILLORA_MODULES ${target})
endfunction()

# One GoogleTest program per folder under tests/.
#   quillora_test(FOLDER LABEL label DEPS module... [LIBS target...] [FIXTURES name])
# FIXTURES: the CTest fixture whose set-up step must run before these tests.
function(quillora_test folder)
  cmake_parse_arguments(T "" "LABEL;FIXTURES" "DEPS;LIBS" ${ARGN})
  if(QUILLORA_TEST_SUITES AND NOT folder IN_LIST QUILLORA_TEST_SUITES)
    return()
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX ".*_bench\\.cpp$")
  if(NOT sources)
    return()  # declared before its first test was written
  endif()
  set(target test_${folder})
  add_executable(${target} ${sources})
  # The test programs' own sources compile at -O1 with line tables only, about half the compile
  # time of the build type's -O2 -g (the later options win); the modules they test keep the
  # build's flags, so what runs under test is the code the program ships.
  target_compile_options(${target} PRIVATE -O1 -g1)
  set(deps)
  foreach(d IN LISTS T_DEPS)
    string(REPLACE "/" "_" dt "q_${d}")
    list(APPEND deps ${dt})
  endforeach()
  target_link_libraries(${target} PRIVATE ${deps} ${T_LIBS} q_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  include(GoogleTest)
  set(properties LABELS ${T_LABEL})
  if(T_FIXTURES)
    list(APPEND properties FIXTURES_REQUIRED ${T_FIXTURES})
  endif()
  gtest_discover_tests(${target} PROPERTIES ${properties} DISCOVERY_TIMEOUT 60)
endfunction()

# Benchmarks (Google Benchmark): tests/FOLDER/*_bench.cpp, built when the library is present.
function(quillora_benchmark folder)
  cmake_parse_arguments(B "" "" "DEPS" ${ARGN})
  if(NOT benchmark_FOUND OR (QUILLORA_TEST_SUITES AND NOT folder IN_LIST QUILLORA_TEST_SUITES))
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${folder}/*_bench.cpp)
  if(NOT sources)
    return()
  endif()
  set(deps)
  foreach(d IN LISTS B_DEPS)
    list(APPEND deps q_${d})
  endforeach()
  add_executable(bench_${folder} ${sources})
  target_link_libraries(bench_${folder} PRIVATE ${deps} benchmark::benchmark benchmark::benchmark_main)
endfunction()
