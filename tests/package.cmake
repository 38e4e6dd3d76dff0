# The Debian package as an operator would install it: built with cpack from this
# build, unpacked, and checked for the programs, desktop entry, icons and the Qt
# runtime dependencies.
add_test(NAME package
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package_test.sh ${CMAKE_BINARY_DIR}
            $<TARGET_EXISTS:pivotrix-sim>)
set_tests_properties(package PROPERTIES LABELS e2e)
