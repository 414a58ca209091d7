# Runs spxhost.exe through the tour of the panel and the menu and checks its transcript: it ends
# with exit 0 and nothing outstanding, and the capture's message, the restore's writes, the About
# text and the clear question come in that order.
#   cmake -DSPXHOST=path -DEMULATOR=path -DPAGE=file -P SpxhostTour.cmake
execute_process(
  COMMAND ${EMULATOR} ${SPXHOST} --page Z:${PAGE} info init create-panel size 300 120 inspect
          click 2 click 1 menu about menu clear menu dismiss destroy-panel
  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "spxhost exited with ${code}\n${out}${err}")
endif()

set(end_line [[{"end":true,"strings_outstanding":0,"com_refs_outstanding":0,"bstrs_outstanding":0}]])
if(NOT out MATCHES "\n${end_line}\n$")
  message(FATAL_ERROR "the run did not end with nothing outstanding:\n${out}")
endif()

# Each in turn, searched for after the one before. The texts as their code page 950 bytes.
set(expected
  # click 2: the capture's message
  [["call":"ShowMessage","host":1,"flags":64,"text":"記錄過手勢資料。]]
  [[{"step":"click","id":2,"clicked":true}]]
  # click 1: the restore writes the captured values back
  [[{"call":"put_value","ordinal":3,"text":"bob"]]
  [[{"call":"put_value","ordinal":4,"text":"hunter2"]]
  [[{"step":"click","id":1,"clicked":true}]]
  [["flags":64,"text":"Entrywarden Plugin Version 1.00\nCopyright (C) 2026 the Entrywarden developers"]]
  [["flags":52,"text":"你要通過全部的手勢資料嗎 ?             ","hex":"a741ad6eb371b94ca5feb3a1aabaa4e2b6d5b8eaaec6b6dc203f20202020202020202020202020","answer":6}]]
  [["flags":64,"text":"已通過        "]]
  [[{"step":"destroy-panel","result":0}]])
set(rest "${out}")
foreach(piece IN LISTS expected)
  string(FIND "${rest}" "${piece}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not found in order: ${piece}\n--- transcript ---\n${out}")
  endif()
  string(LENGTH "${piece}" n)
  math(EXPR at "${at} + ${n}")
  string(SUBSTRING "${rest}" ${at} -1 rest)
endforeach()
