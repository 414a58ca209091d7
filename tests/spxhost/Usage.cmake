# spxhost.exe with an option it does not know: exit status 2, and a usage that lists every way
# to run it, the window mode among them.
#   cmake -DSPXHOST=path -DEMULATOR=path -P Usage.cmake
execute_process(COMMAND ${EMULATOR} ${SPXHOST} --no-such-option info
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 2)
  message(FATAL_ERROR "exit status ${code}, not 2\n${out}${err}")
endif()
foreach(want "usage: spxhost.exe \\[--plugin PATH\\]" "steps:\n  info"
             "usage: spxhost.exe --window \\[--plugin PATH\\]")
  if(NOT err MATCHES "${want}")
    message(FATAL_ERROR "the usage does not show \"${want}\":\n${err}")
  endif()
endforeach()
