# The Debian package as an operator would install it: built with cpack from this
# build, unpacked, and checked for the programs, desktop entry, icons and the Qt
# runtime dependencies.
pivotrix_add_test(package e2e COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/package_test.sh
                               ${CMAKE_BINARY_DIR} $<TARGET_EXISTS:pivotrix-sim>)
