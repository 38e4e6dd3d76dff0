# The simulated controller: its protocol engine on its own, the program on a real
# pseudo-terminal, and hamlib's rotctl talking to the program.
add_executable(tst_simengine tst_simengine.cpp)
target_link_libraries(tst_simengine PRIVATE pivotrix_simengine Qt6::Test)
add_test(NAME tst_simengine COMMAND tst_simengine)
set_tests_properties(tst_simengine PROPERTIES LABELS unit)

add_executable(tst_simpty tst_simpty.cpp)
target_link_libraries(tst_simpty PRIVATE Qt6::Test Qt6::SerialPort)
add_dependencies(tst_simpty pivotrix-sim)
add_test(NAME tst_simpty COMMAND tst_simpty)
set_tests_properties(tst_simpty PROPERTIES LABELS link
    ENVIRONMENT "PIVOTRIX_SIM=$<TARGET_FILE:pivotrix-sim>")

# Exits 77 (skipped) where rotctl is not installed.
add_test(NAME sim_rotctl
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/sim_rotctl.sh $<TARGET_FILE:pivotrix-sim>)
set_tests_properties(sim_rotctl PROPERTIES LABELS link SKIP_RETURN_CODE 77 TIMEOUT 120)
