# Tests of the JPEG/PNG scanners and the keep/drop policy (engine/scan.cmake).
# Reads the shared corpus when it sits beside the source tree; skips it otherwise.
add_executable(tst_scanners ${CMAKE_CURRENT_LIST_DIR}/tst_scanners.cpp)
set_target_properties(tst_scanners PROPERTIES AUTOMOC ON)
target_link_libraries(tst_scanners PRIVATE vantelle_scan Qt6::Test)
target_compile_definitions(tst_scanners PRIVATE
    VANTELLE_CORPUS_DIR="${CMAKE_SOURCE_DIR}/../shared/corpus")
add_test(NAME tst_scanners COMMAND tst_scanners)
