# End-to-end tests of Brintel: the real program from build/bin-sim/ (each test runs a copy in a
# folder of its own, where it keeps Brintel.ini) against the simulated bus, offscreen, driven
# through its test hook (BRINTEL_TEST_SOCKET) with the harness of the Vexmoor tests.
# Screenshots of runs with devices land in build/tests/e2e-artifacts/.
if(NOT TARGET Brintel OR NOT TARGET devsim_usb)
  return()
endif()

add_unit_test(brintel_e2e_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/brintel_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/VexmoorRun.cpp
    ${CMAKE_CURRENT_LIST_DIR}/E2eSupport.cpp
  LIBS ${CMAKE_DL_LIBS}
  DEPENDS Brintel brintel_hidapi_dylib devsim_usb devsim-ctl)
target_compile_definitions(brintel_e2e_tests PRIVATE
  BRINTEL_E2E_BIN_SIM="${PROJECT_SIM_DIR}/"
  BRINTEL_E2E_ARTIFACTS="${PROJECT_TEST_DIR}/e2e-artifacts/")

