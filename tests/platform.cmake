# Tests of the engine's platform layer: plain C++ (no Qt), so the same source
# also builds for Windows (see scripts/test-windows-platform.sh). Included
# from tests/CMakeLists.txt.
add_executable(tst_platform ${CMAKE_CURRENT_LIST_DIR}/tst_platform.cpp)
target_link_libraries(tst_platform PRIVATE vantelle_platform)
set_target_properties(tst_platform PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
add_test(NAME tst_platform COMMAND tst_platform)
