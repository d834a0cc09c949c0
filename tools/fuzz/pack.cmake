# The pack reader (plain and packed archives) over any bytes.
add_executable(fuzz_pack ${CMAKE_CURRENT_LIST_DIR}/PackFuzzer.cpp)
target_link_libraries(fuzz_pack PRIVATE qv_database qv_platform)
target_compile_options(fuzz_pack PRIVATE -fsanitize=fuzzer)
target_link_options(fuzz_pack PRIVATE -fsanitize=fuzzer)
