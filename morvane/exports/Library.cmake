# libMorvane.dylib: the exported functions (exports/, compiled here with MORVANE_BUILD_DYLIB so
# that they are visible) over morvane_core, with the two report functions of hidapi_ext and
# HIDAPI's libusb backend. libMorvane.map lists the dynamic symbols.
set(MORVANE_EXPORTS_DIR ${CMAKE_CURRENT_LIST_DIR})
set(MORVANE_EXPORTS_SOURCES ${MORVANE_EXPORTS_DIR}/MorvaneExports.cpp)

add_dylib(morvane_dylib Morvane ${MORVANE_EXPORTS_SOURCES})
target_compile_definitions(morvane_dylib PRIVATE MORVANE_BUILD_DYLIB)
target_link_libraries(morvane_dylib PRIVATE morvane_core hidapi_ext PkgConfig::HIDAPI)
target_link_options(morvane_dylib PRIVATE
  -Wl,--version-script=${MORVANE_EXPORTS_DIR}/libMorvane.map
  -Wl,--undefined=hid_report_read -Wl,--undefined=hid_report_write)
set_property(TARGET morvane_dylib APPEND PROPERTY LINK_DEPENDS ${MORVANE_EXPORTS_DIR}/libMorvane.map)

# Exactly the twelve functions and the report table leave the library, the table as read-only data.
add_test(NAME morvane_dylib_exports_only_its_interface
  COMMAND sh -c "test \"$(nm -D --defined-only $<TARGET_FILE:morvane_dylib> | awk '{print $2 \":\" $3}' | LC_ALL=C sort -t: -k2 | tr '\\n' ' ')\" = 'T:closeHidApi_Interface R:g_zt410DefaultPidReport T:getHidDeviceListItem T:hid_canClose T:hid_getCtrlItemBag T:hid_getFrameRateFromFw T:hid_isDevicesInitReady T:hid_postCmd T:hid_queryClose T:hid_report_read T:hid_report_write T:hid_resetDevice T:initHidApi_Interface '")

# End to end: libMorvane.dylib and libTolvex.dylib opened as the program opens them, against the
# simulated bus (libusb beside the tests is the simulator).
file(GLOB MORVANE_DYLIB_TESTS CONFIGURE_DEPENDS ${MORVANE_EXPORTS_DIR}/../tests/exports_*.cpp)
if(MORVANE_DYLIB_TESTS AND TARGET devsim_usb AND TARGET tolvex_dylib)
  add_unit_test(morvane_dylib_tests SOURCES ${MORVANE_DYLIB_TESTS}
    LIBS morvane_core devsim_headers ${CMAKE_DL_LIBS}
    DEPENDS morvane_dylib tolvex_dylib devsim_usb)
  target_compile_definitions(morvane_dylib_tests PRIVATE
    MORVANE_DYLIB_PATH="$<TARGET_FILE:morvane_dylib>"
    TOLVEX_DYLIB_PATH="$<TARGET_FILE:tolvex_dylib>")
endif()

# Under ThreadSanitizer (TSAN=1 scripts/test.sh): a reader copying the live records while workers
# restart and commands run.
file(GLOB MORVANE_TSAN_TESTS CONFIGURE_DEPENDS ${MORVANE_EXPORTS_DIR}/../tests/tsan_*.cpp)
if(MORVANE_TSAN_TESTS AND TARGET devsim_usb)
  add_test_executable(morvane_tsan_tests ${MORVANE_TSAN_TESTS})
  target_link_libraries(morvane_tsan_tests PRIVATE morvane_core tolvex_handle devsim_headers
    GTest::gtest_main Threads::Threads)
  project_warnings(morvane_tsan_tests)
  add_dependencies(morvane_tsan_tests devsim_usb)
  gtest_discover_tests(morvane_tsan_tests
    WORKING_DIRECTORY ${PROJECT_TEST_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300 LABELS tsan ENVIRONMENT "LD_LIBRARY_PATH=${PROJECT_TEST_DIR}")
  mark_tsan_test(morvane_tsan_tests)
endif()
