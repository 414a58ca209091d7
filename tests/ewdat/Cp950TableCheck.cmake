# Makes the table of code page 950 again under Wine and compares it with the one checked in, which
# the conversion tests (natively and under Wine) hold ewdat's conversion to.
#   cmake -DTABLE=cp950_table.exe -DEMULATOR=path -DWORK=dir -DEXPECTED=Cp950Table.inc -P Cp950TableCheck.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${EMULATOR} ${TABLE} Cp950Table.inc WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code STREQUAL 0)
  message(FATAL_ERROR "cp950_table: exit ${code}\n${out}${err}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK}/Cp950Table.inc ${EXPECTED}
                RESULT_VARIABLE differ)
if(NOT differ STREQUAL 0)
  execute_process(COMMAND diff ${EXPECTED} ${WORK}/Cp950Table.inc OUTPUT_VARIABLE diff)
  string(SUBSTRING "${diff}" 0 4000 diff)
  message(FATAL_ERROR "the platform converts code page 950 otherwise than ${EXPECTED} says "
                      "(made anew: ${WORK}/Cp950Table.inc):\n${diff}")
endif()
