# Links tests/dos/hosted_call.cpp as a DOS program the way the build links the
# modules; the link must fail and name the hosted symbols it wanted.
string(REPLACE "|" ";" flags "${FLAGS}")
execute_process(COMMAND ${CXX} ${flags} -I${SOURCE} -c ${SOURCE}/tests/dos/hosted_call.cpp -o ${WORK}/hosted_call.o
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the probe does not compile: ${err}")
endif()
execute_process(COMMAND ${LD} -m elf_i386 -T ${SOURCE}/platform/dos/dos.ld --gc-sections --no-undefined
                        --undefined=_Z11HostedCallsi -o ${WORK}/HOSTED.EXE ${START} ${WORK}/hosted_call.o ${HOOKS} ${LAYERS}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(rc EQUAL 0)
  message(FATAL_ERROR "a DOS program calling malloc, puts and operator new linked")
endif()
foreach(symbol "malloc" "puts" "operator new")
  string(FIND "${err}" "undefined reference to `${symbol}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the link failed without naming ${symbol}:\n${err}")
  endif()
endforeach()
message(STATUS "refused as it should be:\n${err}")
