# Build rules shared by every subsystem.
#
#   build/bin/      every deliverable (programs and the *.dylib libraries), as the programs find
#                   their libraries beside their own executable; libusb-1.0.0.dylib links to the
#                   system's libusb.
#   build/bin-sim/  the same deliverables with libusb pointing at the simulated bus (devsim).
#                   Programs are copied, not linked, because they look for their libraries in the
#                   folder of /proc/self/exe.
#   build/tests/    unit-test executables; libusb there is the simulator too, so no test ever
#                   touches a real USB device.

set(PROJECT_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(PROJECT_SIM_DIR ${CMAKE_BINARY_DIR}/bin-sim)
set(PROJECT_TEST_DIR ${CMAKE_BINARY_DIR}/tests)
file(MAKE_DIRECTORY ${PROJECT_BIN_DIR} ${PROJECT_SIM_DIR} ${PROJECT_TEST_DIR})
# Test data kept in the repository: descriptors recorded from real cameras.
set(PROJECT_USB_DESCRIPTORS_DIR ${PROJECT_SOURCE_DIR}/tests/data/usb-descriptors)

if(SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Warnings for the project's own code.
function(project_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# A deliverable shared library: add_dylib(<target> <Name> sources...) builds bin/lib<Name>.dylib
# and links it into bin-sim/.
function(add_dylib target name)
  add_library(${target} SHARED ${ARGN})
  set_target_properties(${target} PROPERTIES
    PREFIX "lib" OUTPUT_NAME ${name} SUFFIX ".dylib" NO_SONAME ON
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BIN_DIR})
  target_link_options(${target} PRIVATE -Wl,--no-undefined)
  project_warnings(${target})
  file(CREATE_LINK ../bin/lib${name}.dylib ${PROJECT_SIM_DIR}/lib${name}.dylib SYMBOLIC)
endfunction()

# A deliverable program: bin/<name>, copied into bin-sim/ after every build.
function(add_program target)
  add_executable(${target} ${ARGN})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BIN_DIR})
  project_warnings(${target})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${PROJECT_SIM_DIR}/
    VERBATIM)
endfunction()

# A test executable in tests/ that, run by hand, finds the simulated libusb there as CTest's
# library path gives it: its run path is tests/, as a DT_RPATH, which (unlike DT_RUNPATH) also
# serves the libraries it loads (HIDAPI's libusb-1.0.so.0 is the simulator too), and
# TestLibraryPath.cpp puts tests/ on the library path of the programs it starts.
function(add_test_executable target)
  add_executable(${target} ${ARGN} ${PROJECT_SOURCE_DIR}/tests/support/TestLibraryPath.cpp)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_TEST_DIR}
    BUILD_RPATH ${PROJECT_TEST_DIR})
  target_compile_definitions(${target} PRIVATE TEST_LIBRARY_DIR="${PROJECT_TEST_DIR}")
  target_link_options(${target} PRIVATE -Wl,--disable-new-dtags)
endfunction()

# A unit-test executable in tests/, run by CTest with the simulated libusb on the library path.
# CTest names parameterised cases by their generated names alone.
#   add_unit_test(<target> SOURCES ... [LIBS ...] [DEPENDS ...])
function(add_unit_test target)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;DEPENDS" ${ARGN})
  add_test_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main Threads::Threads)
  project_warnings(${target})
  if(T_DEPENDS)
    add_dependencies(${target} ${T_DEPENDS})
  endif()
  gtest_discover_tests(${target}
    WORKING_DIRECTORY ${PROJECT_TEST_DIR}
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES TIMEOUT 300 ENVIRONMENT "LD_LIBRARY_PATH=${PROJECT_TEST_DIR}")
endfunction()

# bin/libusb-1.0.0.dylib is the system's libusb-1.0, opened at run time by name.
function(project_link_system_libusb)
  pkg_get_variable(libusb_libdir libusb-1.0 libdir)
  set(system_libusb ${libusb_libdir}/libusb-1.0.so.0)
  if(NOT EXISTS ${system_libusb})
    message(FATAL_ERROR "libusb-1.0.so.0 not found in ${libusb_libdir}")
  endif()
  file(CREATE_LINK ${system_libusb} ${PROJECT_BIN_DIR}/libusb-1.0.0.dylib SYMBOLIC)
endfunction()

# Links <file> (the simulated libusb) into bin-sim/ and tests/ under both libusb names.
function(link_simulated_libusb target)
  foreach(dir ${PROJECT_SIM_DIR} ${PROJECT_TEST_DIR})
    foreach(name libusb-1.0.0.dylib libusb-1.0.so.0)
      add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:${target}> ${dir}/${name}
        VERBATIM)
    endforeach()
  endforeach()
endfunction()

# A libFuzzer target, built only in the FUZZ build (clang):
#   add_fuzz_target(<name> SOURCES ... [LIBS ...])
# The `fuzzers` target builds them all into fuzz/; scripts/fuzz.sh runs each. Undefined behaviour
# stops a target as an address error does.
set(FUZZ_SANITIZE_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)
function(add_fuzz_target name)
  if(NOT FUZZ)
    return()
  endif()
  cmake_parse_arguments(F "" "" "SOURCES;LIBS;OUTPUT_DIR" ${ARGN})
  if(NOT F_OUTPUT_DIR)
    set(F_OUTPUT_DIR ${CMAKE_BINARY_DIR}/fuzz)
  endif()
  add_executable(${name} ${F_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${F_OUTPUT_DIR} EXCLUDE_FROM_ALL ON)
  target_compile_options(${name} PRIVATE ${FUZZ_SANITIZE_FLAGS})
  target_link_options(${name} PRIVATE ${FUZZ_SANITIZE_FLAGS})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  add_dependencies(fuzzers ${name})
endfunction()
if(FUZZ AND NOT TARGET fuzzers)
  add_custom_target(fuzzers)
  # Outside fuzz/, so that it is built with the targets but not fuzzed.
  add_fuzz_target(fuzz_ub_canary SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_ub_canary.cpp
    OUTPUT_DIR ${CMAKE_BINARY_DIR}/fuzz-checks)
endif()

# Gathers the sources of a subsystem folder (recursively), leaving out tests/ and fuzz/.
function(collect_sources out dir)
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
  list(FILTER found EXCLUDE REGEX "/(tests|fuzz)/")
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Test executables that the ThreadSanitizer run needs: mark_tsan_test(<target>) adds the target to
# `tsan_tests`, which `TSAN=1 scripts/test.sh` builds (alone) before running the tests labelled
# tsan. Label the tests themselves with LABELS tsan.
if(NOT TARGET tsan_tests)
  add_custom_target(tsan_tests)
endif()
function(mark_tsan_test target)
  add_dependencies(tsan_tests ${target})
endfunction()

# Runs a unit-test executable once more, whole, under ThreadSanitizer (TSAN builds only):
#   add_tsan_run(<target> [FILTER <gtest filter>])
function(add_tsan_run target)
  if(NOT TSAN)
    return()
  endif()
  cmake_parse_arguments(R "" "FILTER" "" ${ARGN})
  set(args)
  if(R_FILTER)
    set(args --gtest_filter=${R_FILTER})
  endif()
  add_test(NAME ${target}_tsan COMMAND ${target} ${args} WORKING_DIRECTORY ${PROJECT_TEST_DIR})
  set_tests_properties(${target}_tsan PROPERTIES LABELS tsan TIMEOUT 600
    ENVIRONMENT "LD_LIBRARY_PATH=${PROJECT_TEST_DIR}")
  mark_tsan_test(${target})
endfunction()
