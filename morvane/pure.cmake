# Device-independent parts of libMorvane: EDID and serial-number tools (edid/), firmware image
# parsing (flash/FirmwareImage.cpp; the flash updaters beside it talk to the device and belong to
# morvane_core), frame conversion (uvc/). A static PIC library for libMorvane and its tests;
# its sources are listed here so that a collect_sources over morvane/ can leave these folders
# and files out or take them in, but not both.
set(MORVANE_PURE_DIRS edid uvc)
set(MORVANE_PURE_FILES flash/FirmwareImage.cpp)
set(MORVANE_PURE_SOURCES)
foreach(dir ${MORVANE_PURE_DIRS})
  collect_sources(found ${CMAKE_CURRENT_LIST_DIR}/${dir})
  list(APPEND MORVANE_PURE_SOURCES ${found})
endforeach()
foreach(file ${MORVANE_PURE_FILES})
  list(APPEND MORVANE_PURE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${file})
endforeach()

add_library(morvane_pure STATIC ${MORVANE_PURE_SOURCES})
# The frame-conversion kernels of each instruction set are compiled for it; the dispatcher calls
# them only on a processor that has it.
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/uvc/FrameConvertSsse3.cpp PROPERTIES COMPILE_OPTIONS -mssse3)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/uvc/FrameConvertAvx2.cpp PROPERTIES COMPILE_OPTIONS -mavx2)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/uvc/FrameConvertAvx512.cpp PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx512bw")
endif()
target_link_libraries(morvane_pure PUBLIC common Boost::date_time)
project_warnings(morvane_pure)

file(GLOB MORVANE_PURE_TESTS CONFIGURE_DEPENDS
  ${CMAKE_CURRENT_LIST_DIR}/tests/edid_*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/flash_image_*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/uvc_frame_*.cpp)
if(MORVANE_PURE_TESTS)
  add_unit_test(morvane_pure_tests SOURCES ${MORVANE_PURE_TESTS} LIBS morvane_pure)
endif()

# Benchmarks: not part of `all` and not run by CTest; `ninja benchmarks` builds them.
if(NOT TARGET benchmarks)
  add_custom_target(benchmarks)
endif()
find_path(LIBYUV_INCLUDE_DIR libyuv.h)
find_library(LIBYUV_LIBRARY yuv)
pkg_check_modules(SWSCALE IMPORTED_TARGET libswscale libavutil)
if(LIBYUV_INCLUDE_DIR AND LIBYUV_LIBRARY AND SWSCALE_FOUND)
  add_executable(bench_frame_convert EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/bench/bench_frame_convert.cpp
    ${CMAKE_CURRENT_LIST_DIR}/bench/CopyLimitAvx2.cpp ${CMAKE_CURRENT_LIST_DIR}/bench/CopyLimitAvx512.cpp)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86)$")
    set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/bench/CopyLimitAvx2.cpp PROPERTIES COMPILE_OPTIONS -mavx2)
    set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/bench/CopyLimitAvx512.cpp PROPERTIES COMPILE_OPTIONS -mavx512f)
  endif()
  set_target_properties(bench_frame_convert PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_include_directories(bench_frame_convert SYSTEM PRIVATE ${LIBYUV_INCLUDE_DIR})
  target_link_libraries(bench_frame_convert PRIVATE morvane_pure ${LIBYUV_LIBRARY} PkgConfig::SWSCALE)
  project_warnings(bench_frame_convert)
  add_dependencies(benchmarks bench_frame_convert)
else()
  message(STATUS "bench_frame_convert not built: scripts/install-bench-deps.sh installs libyuv-dev and libswscale-dev")
endif()

# libFuzzer targets (FUZZ build), with the parsers compiled in for coverage.
add_fuzz_target(fuzz_edid_tools
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_edid_tools.cpp ${CMAKE_CURRENT_LIST_DIR}/edid/CypressEdidTools.cpp
  LIBS common Boost::date_time)
add_fuzz_target(fuzz_firmware_image
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_firmware_image.cpp ${CMAKE_CURRENT_LIST_DIR}/flash/FirmwareImage.cpp)
