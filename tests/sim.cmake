# The simulated controller: its protocol engine on its own, the program on a real
# pseudo-terminal, and hamlib's rotctl talking to the program.
pivotrix_add_test(tst_simengine unit LIBS pivotrix_simengine)
pivotrix_add_test(tst_simpty link SIM LIBS Qt6::SerialPort)
# Exits 77 (skipped) where rotctl is not installed.
pivotrix_add_test(sim_rotctl link PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 120
                  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/sim_rotctl.sh $<TARGET_FILE:pivotrix-sim>)
