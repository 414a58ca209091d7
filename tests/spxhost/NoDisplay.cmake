# spxhost.exe on a display that does not exist: its own window cannot be created, and the run
# ends with status 2 and one line on stderr instead of handing the plugin a null parent and
# reporting the plugin's failures as if they were its own.
#   cmake -DSPXHOST=path -DEMULATOR=path -DPREFIX=dir -DWORK=dir -P NoDisplay.cmake
#
# It runs in a prefix of its own, WORK/prefix: one prefix has one wineserver, and the desktop
# process (explorer) that a run starts when none is up serves every program of that server
# with the display it was started on. Started here on the bad display, it would refuse windows
# to every other test of the shared prefix (PREFIX, or WINEPREFIX when set) running meanwhile.
# The copy is light: the registry and the markers that say the prefix is set up are copied,
# drive C: is the shared prefix's, by a link.
if(DEFINED ENV{WINEPREFIX})
  set(PREFIX $ENV{WINEPREFIX})
endif()
set(own ${WORK}/prefix)
file(REMOVE_RECURSE ${own})
file(MAKE_DIRECTORY ${own}/dosdevices)
foreach(name system.reg user.reg userdef.reg .update-timestamp .ew-booted .ew-no-debugger)
  if(NOT EXISTS ${PREFIX}/${name})
    message(FATAL_ERROR "the prefix ${PREFIX} is not set up: no ${name}")
  endif()
  file(COPY ${PREFIX}/${name} DESTINATION ${own})
endforeach()
file(CREATE_LINK ${PREFIX}/drive_c ${own}/drive_c SYMBOLIC)
file(CREATE_LINK ../drive_c ${own}/dosdevices/c: SYMBOLIC)
file(CREATE_LINK / ${own}/dosdevices/z: SYMBOLIC)
set(ENV{WINEPREFIX} ${own})

set(ENV{DISPLAY} ":9999")
execute_process(COMMAND ${EMULATOR} ${SPXHOST} info init create-panel
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
# The copy's own server ends before the copy goes.
execute_process(COMMAND wineserver -k)
execute_process(COMMAND wineserver -w)
file(REMOVE_RECURSE ${own})
if(NOT code EQUAL 2)
  message(FATAL_ERROR "exit status ${code}, not 2\n${out}${err}")
endif()
if(NOT out STREQUAL "")
  message(FATAL_ERROR "lines on stdout:\n${out}")
endif()
if(NOT err MATCHES "^spxhost: cannot create the host's window[^\n]*\n$")
  message(FATAL_ERROR "not one line about the window on stderr:\n${err}")
endif()
