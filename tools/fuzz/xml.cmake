# ParseXmlText and the campaign database reader over any bytes.
add_executable(fuzz_xml ${CMAKE_CURRENT_LIST_DIR}/XmlFuzzer.cpp)
target_link_libraries(fuzz_xml PRIVATE qv_database qv_platform)
target_compile_options(fuzz_xml PRIVATE -fsanitize=fuzzer)
target_link_options(fuzz_xml PRIVATE -fsanitize=fuzzer)
