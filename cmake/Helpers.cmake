# Warnings for our own targets.
function(mvx_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-missing-field-initializers)
endfunction()

# Adds every sub-folder of the current folder that has a CMakeLists.txt.
function(mvx_add_subfolders)
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*)
  foreach(child ${children})
    if(IS_DIRECTORY ${child} AND EXISTS ${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# mvx_saver(NAME name SOURCES ... LIBS ...): a module, built to bin/<name>.
# The module's sources form a library mvx_<name> (so tests can run it in-process)
# plus a tiny main.cpp that hands it to the host program.
function(mvx_saver)
  cmake_parse_arguments(S "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_library(mvx_${S_NAME} STATIC ${S_SOURCES})
  target_link_libraries(mvx_${S_NAME} PUBLIC mvx::frame ${S_LIBS})
  mvx_warnings(mvx_${S_NAME})
  add_executable(${S_NAME} main.cpp)
  target_link_libraries(${S_NAME} PRIVATE mvx_${S_NAME} mvx::host)
  # The shell finds a module by its signature, which must be in the file once;
  # debug information would carry a second copy of the constant.
  target_link_options(${S_NAME} PRIVATE -Wl,--strip-debug)
  mvx_warnings(${S_NAME})
  install(TARGETS ${S_NAME} RUNTIME DESTINATION ${MVX_MODULE_DIR})
endfunction()

# mvx_test(name SOURCES ... LIBS ...): one GoogleTest program, registered with CTest.
function(mvx_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  mvx_warnings(${name})
  # Test names from the suites' name generators, never a dump of the parameter's bytes
  # (which changes between builds, so that ctest -R could not select it).
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST NO_PRETTY_VALUES WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
                       PROPERTIES TIMEOUT 300)
endfunction()
