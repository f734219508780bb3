# pwa_add_gtest(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>])
# Builds a GoogleTest executable and registers each of its tests with ctest.
# Tests run with CMAKE_SOURCE_DIR set to the source tree, as the programs do.
function(pwa_add_gtest name)
  if(NOT PWA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name} PRIVATE
    PWA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    PWA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "CMAKE_SOURCE_DIR=${CMAKE_SOURCE_DIR}" TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}"
    DISCOVERY_TIMEOUT 60
    # Case names as the tests' name generators give them, not the bytes of
    # the parameter values.
    NO_PRETTY_VALUES)
endfunction()

# pwa_add_benchmark(<name> SOURCES <files...> LIBS <targets...>)
# Benchmarks are built, not run by ctest: speed is measured by running them.
function(pwa_add_benchmark name)
  if(NOT PWA_BUILD_BENCHMARKS OR NOT benchmark_FOUND)
    return()
  endif()
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  target_compile_definitions(${name} PRIVATE PWA_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
endfunction()

# pwa_folder_library(<target> [LIBS <targets...>] [EXCLUDE <files...>])
# The library of one folder: every *.cc beside this CMakeLists.txt except the
# tests (*Test.cc), the benchmarks (*Bench.cc), program mains (*Main.cc) and
# the files named in EXCLUDE.  Each *Test.cc becomes its own test executable
# and each *Bench.cc its own benchmark, both linked to the library.  No file
# of the library may include a test helper (a path with testing/).
function(pwa_folder_library target)
  cmake_parse_arguments(F "" "" "LIBS;EXCLUDE;TEST_LIBS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  set(lib_sources "")
  set(test_sources "")
  set(bench_sources "")
  foreach(src IN LISTS all_sources)
    get_filename_component(fname ${src} NAME)
    if(fname IN_LIST F_EXCLUDE)
      continue()
    elseif(fname MATCHES "Test\\.cc$")
      list(APPEND test_sources ${src})
    elseif(fname MATCHES "Bench\\.cc$")
      list(APPEND bench_sources ${src})
    elseif(fname MATCHES "Main\\.cc$")
      continue()
    else()
      list(APPEND lib_sources ${src})
    endif()
  endforeach()
  # The helpers of the tests live in testing/ folders and are linked by tests
  # and benchmarks only: a library file that includes one stops the build.
  file(GLOB lib_headers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.hh ${CMAKE_CURRENT_SOURCE_DIR}/*.h
                                          ${CMAKE_CURRENT_SOURCE_DIR}/*.hpp)
  foreach(src IN LISTS lib_sources lib_headers)
    file(STRINGS ${src} test_includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][^\">]*testing/")
    if(test_includes)
      message(FATAL_ERROR "${src} belongs to ${target} but includes test helpers: ${test_includes}")
    endif()
  endforeach()
  if(lib_sources)
    add_library(${target} ${lib_sources})
    target_link_libraries(${target} PUBLIC ${F_LIBS})
  else()
    # Header-only so far.
    add_library(${target} INTERFACE)
    target_link_libraries(${target} INTERFACE ${F_LIBS})
  endif()
  foreach(src IN LISTS test_sources)
    get_filename_component(tname ${src} NAME_WE)
    pwa_add_gtest(${tname} SOURCES ${src} LIBS ${target} ${F_TEST_LIBS})
  endforeach()
  foreach(src IN LISTS bench_sources)
    get_filename_component(bname ${src} NAME_WE)
    pwa_add_benchmark(${bname} SOURCES ${src} LIBS ${target} ${F_TEST_LIBS})
  endforeach()
endfunction()
