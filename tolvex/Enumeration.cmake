# The device registry, per-device ini settings, IOKit hot-plug thread, device factory and the
# module object with the exported functions. collect_sources puts them into libTolvex.dylib; here
# they are also a static library for the unit tests (where the exports stay hidden).
file(GLOB TOLVEX_ENUM_SOURCES CONFIGURE_DEPENDS
  ${TOLVEX_DIR}/registry/*.cpp
  ${TOLVEX_DIR}/settings/*.cpp
  ${TOLVEX_DIR}/pnp/*.cpp
  ${TOLVEX_DIR}/factory/*.cpp
  ${TOLVEX_DIR}/module/*.cpp)

add_library(tolvex_enum STATIC ${TOLVEX_ENUM_SOURCES})
target_link_libraries(tolvex_enum PUBLIC tolvex_handle platform_iokit)
project_warnings(tolvex_enum)

# libTolvex learns of USB devices through the IOKit layer (libusb loaded at run time).
target_link_libraries(tolvex_dylib PRIVATE platform_iokit)

file(GLOB TOLVEX_ENUM_TESTS CONFIGURE_DEPENDS ${TOLVEX_DIR}/tests/enum/*.cpp)
if(TOLVEX_ENUM_TESTS)
  # Against the simulated bus: devices are plugged through devsim's control API, and the IOKit
  # layer loads the same simulator as libusb-1.0.0.dylib from the tests folder.
  add_unit_test(tolvex_enum_tests SOURCES ${TOLVEX_ENUM_TESTS} LIBS tolvex_enum devsim_usb ${CMAKE_DL_LIBS}
    DEPENDS devsim_usb tolvex_dylib)
  target_compile_definitions(tolvex_enum_tests PRIVATE TOLVEX_DYLIB_PATH="$<TARGET_FILE:tolvex_dylib>")
  add_tsan_run(tolvex_enum_tests)
endif()
