# mvx_decoder_fuzz(NAME SOURCE src CORPUS folder MAX_LEN n ITERATIONS n LIBS ... DEFINES ...)
# A decoder-level fuzz target: NAME_fuzz_loop, the seeded mutation loop over the
# committed corpus folder, builds everywhere and replays and mutates that corpus
# in a short test; with MVX_FUZZ (clang) NAME_fuzz is the libFuzzer target.
function(mvx_decoder_fuzz name)
  cmake_parse_arguments(F "" "SOURCE;CORPUS;MAX_LEN;ITERATIONS" "LIBS;DEFINES" ${ARGN})
  set(corpus ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${F_CORPUS})
  add_executable(${name}_fuzz_loop ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus_loop.cpp ${F_SOURCE})
  target_link_libraries(${name}_fuzz_loop PRIVATE ${F_LIBS})
  target_include_directories(${name}_fuzz_loop PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(${name}_fuzz_loop PRIVATE ${F_DEFINES} MVX_FUZZ_NAME="${name}" MVX_FUZZ_MAX_LEN=${F_MAX_LEN})
  mvx_warnings(${name}_fuzz_loop)
  add_test(NAME ${name}_fuzz_loop_short
           COMMAND ${name}_fuzz_loop --corpus ${corpus} --iterations ${F_ITERATIONS} --seed 7
                   --crash ${CMAKE_CURRENT_BINARY_DIR}/${name}-crash.bin)
  set_tests_properties(${name}_fuzz_loop_short PROPERTIES TIMEOUT 300)
  if(MVX_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
      message(FATAL_ERROR "MVX_FUZZ needs clang (-DCMAKE_CXX_COMPILER=clang++)")
    endif()
    add_executable(${name}_fuzz ${F_SOURCE})
    target_link_libraries(${name}_fuzz PRIVATE ${F_LIBS})
    target_include_directories(${name}_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_compile_definitions(${name}_fuzz PRIVATE ${F_DEFINES})
    target_compile_options(${name}_fuzz PRIVATE -fsanitize=fuzzer,address)
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer,address)
  endif()
endfunction()
