# spxhost.exe on a display that does not exist: its own window cannot be created, and the run
# ends with status 2 and one line on stderr instead of handing the plugin a null parent and
# reporting the plugin's failures as if they were its own.
#   cmake -DSPXHOST=path -DEMULATOR=path -P NoDisplay.cmake
set(ENV{DISPLAY} ":9999")
execute_process(COMMAND ${EMULATOR} ${SPXHOST} info init create-panel
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 2)
  message(FATAL_ERROR "exit status ${code}, not 2\n${out}${err}")
endif()
if(NOT out STREQUAL "")
  message(FATAL_ERROR "lines on stdout:\n${out}")
endif()
if(NOT err MATCHES "^spxhost: cannot create the host's window[^\n]*\n$")
  message(FATAL_ERROR "not one line about the window on stderr:\n${err}")
endif()
