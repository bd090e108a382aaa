# Both programs from build/bin-sim/ without a library beside them, or without permission to open
# a simulated device (its access=denied option).
if(NOT TARGET Vexmoor OR NOT TARGET Brintel OR NOT TARGET devsim_usb)
  return()
endif()

add_unit_test(machine_e2e_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/machine_e2e_test.cpp ${CMAKE_CURRENT_LIST_DIR}/VexmoorRun.cpp
    ${CMAKE_CURRENT_LIST_DIR}/E2eSupport.cpp
  LIBS ${CMAKE_DL_LIBS}
  DEPENDS Vexmoor Brintel brintel_hidapi_dylib tolvex_dylib fennick morvane_dylib devsim_usb devsim-ctl)
target_compile_definitions(machine_e2e_tests PRIVATE MACHINE_E2E_BIN_SIM="${PROJECT_SIM_DIR}/")
