# The picture loader under libFuzzer: header checks and decoding of untrusted bytes.
add_executable(fuzz_picture ${CMAKE_CURRENT_LIST_DIR}/PictureFuzz.cpp)
target_compile_options(fuzz_picture PRIVATE -fsanitize=fuzzer)
target_link_options(fuzz_picture PRIVATE -fsanitize=fuzzer)
target_link_libraries(fuzz_picture PRIVATE qv_gfx)
