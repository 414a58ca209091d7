# Runs the ewdat program itself from end to end: build, dump, check, remove.
#   cmake -DEWDAT=path [-DEMULATOR=path] -DWORK=dir -DSEALS=ON|OFF -P EwdatRun.cmake
# SEALS says whether the platform seals passwords (Windows) or not (elsewhere).
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
set(dat ${WORK}/Entrywarden.dat)

function(ewdat expected_code expected_out)
  execute_process(COMMAND ${EMULATOR} ${EWDAT} ${ARGN}
                  WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code STREQUAL expected_code)
    message(FATAL_ERROR "ewdat ${ARGN}: exit ${code}, not ${expected_code}\n${out}${err}")
  endif()
  if("${expected_out}" STREQUAL "")
    set(want "")
  else()
    set(want "${expected_out}\n")
  endif()
  if(NOT out STREQUAL want)
    message(FATAL_ERROR "ewdat ${ARGN}: printed\n${out}\nnot\n${expected_out}")
  endif()
endfunction()

# Runs ewdat expecting it to fail with nothing on stdout and exactly `expected_err` (one line).
function(ewdat_fails expected_code expected_err)
  execute_process(COMMAND ${EMULATOR} ${EWDAT} ${ARGN}
                  WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code STREQUAL expected_code OR NOT out STREQUAL "" OR NOT err STREQUAL "${expected_err}\n")
    message(FATAL_ERROR "ewdat ${ARGN}: exit ${code}, printed\n${out}\nand\n${err}\nnot exit ${expected_code} with\n${expected_err}")
  endif()
endfunction()

# The scrambled bytes of a text at the start of a string: byte i XOR i.
function(scrambled_hex text out_var)
  string(LENGTH "${text}" n)
  math(EXPR last "${n} - 1")
  set(hex "")
  foreach(i RANGE ${last})
    string(SUBSTRING "${text}" ${i} 1 c)
    string(HEX "${c}" h)
    math(EXPR v "0x${h} ^ ${i}" OUTPUT_FORMAT HEXADECIMAL)
    string(SUBSTRING "${v}" 2 -1 v)
    string(LENGTH "${v}" l)
    if(l EQUAL 1)
      set(v "0${v}")
    endif()
    string(APPEND hex "${v}")
  endforeach()
  string(TOLOWER "${hex}" hex)
  set(${out_var} "${hex}" PARENT_SCOPE)
endfunction()

set(json [=[{"version":100,"pages":[{"title":"登入","url":"http://a/Login","fields":[{"key":"14_user","type":"text","value":"bob","checked":0},{"key":"15_pass","type":"password","value":"hunter2","checked":-1}]},{"title":"B","url":"http://b/","fields":[]}]}]=])
file(WRITE ${WORK}/in.json "${json}")

if(SEALS)
  ewdat(0 "" build --codepage 950 in.json Entrywarden.dat)
else()
  ewdat(2 "" build --codepage 950 in.json Entrywarden.dat)
  if(EXISTS ${dat})
    message(FATAL_ERROR "a refused build left a file")
  endif()
  ewdat(0 "" build --codepage 950 --plain-passwords in.json Entrywarden.dat)
endif()

# Sealed, the password is nowhere in the file, and its value carries the seal prefix.
file(READ ${dat} bytes HEX)
scrambled_hex("hunter2" plain_hex)
# The prefix 01 "DPAPI" 01 at the start of the value string, scrambled.
set(prefix_hex "01455242544c07")
string(FIND "${bytes}" "${plain_hex}" plain_at)
string(FIND "${bytes}" "${prefix_hex}" prefix_at)
if(SEALS AND (NOT plain_at EQUAL -1 OR prefix_at EQUAL -1))
  message(FATAL_ERROR "the password was not sealed: ${bytes}")
endif()
if(NOT SEALS AND (plain_at EQUAL -1 OR NOT prefix_at EQUAL -1))
  message(FATAL_ERROR "the password was not written plain: ${bytes}")
endif()

# The dump gives the JSON back as it went in: on Windows the sealed password unsealed again.
ewdat(0 "${json}" dump --codepage 950 Entrywarden.dat)
ewdat(0 "ok: 2 pages, 2 fields" check Entrywarden.dat)
ewdat(0 "removed \"登入\" http://a/Login" remove --codepage 950 Entrywarden.dat HTTP://A/LOGIN)
ewdat(1 "no page for http://a/Login" remove --codepage 950 Entrywarden.dat http://a/Login)
ewdat(0 "ok: 1 page, 0 fields" check Entrywarden.dat)
file(SIZE ${dat} size)
math(EXPR last "${size} - 1")
ewdat(0 "recovered 1 page into copy.dat from bytes 8 to ${last} (1 page); the file is not damaged"
      salvage Entrywarden.dat copy.dat)
file(READ ${WORK}/copy.dat copy HEX)
file(READ ${dat} original HEX)
if(NOT copy STREQUAL original)
  message(FATAL_ERROR "salvage of an intact file wrote other bytes")
endif()
ewdat_fails(2 "ewdat: missing.dat: cannot be read: no such file" dump --codepage 950 missing.dat)

# What is no data file says so, and what cannot be read says why.
file(MAKE_DIRECTORY ${WORK}/folder)
ewdat_fails(2 "ewdat: folder: cannot be read: it is a folder" check folder)
ewdat_fails(2 "ewdat: folder: cannot be read: it is a folder" dump folder)
ewdat_fails(2 "ewdat: folder: cannot be written: it is a folder" build --codepage 950 --plain-passwords in.json folder)
ewdat_fails(2 "ewdat: nofolder/x.dat: cannot be written: no such folder" build --codepage 950 --plain-passwords in.json nofolder/x.dat)
ewdat(3 "not an Entrywarden data file (its first four bytes would be version 1702240891); not read"
      check in.json)
file(WRITE ${WORK}/short.dat "ab")
ewdat_fails(1 "ewdat: short.dat: damaged at byte 0: version: the file ends; 0 complete pages before it"
            dump short.dat)

# Texts that code page 950 lacks (简体) are kept exactly beside their forms in the code page, the
# password's exact value sealed as its value is, and the JSON comes back as it went in.
set(exact_json [=[{"version":100,"pages":[{"title":"信箱 ??","url":"http://m/?","exact":{"title":"信箱 简体","url":"http://m/简"},"fields":[{"key":"1_to","type":"text","value":"??@m","checked":0,"exact":{"value":"简体@m"}},{"key":"2_pw","type":"password","value":"pw ?","checked":-1,"exact":{"value":"pw 简"}}]}]}]=])
file(WRITE ${WORK}/exact.json "${exact_json}")
if(SEALS)
  ewdat(0 "" build --codepage 950 exact.json exact.dat)
else()
  ewdat(0 "" build --codepage 950 --plain-passwords exact.json exact.dat)
endif()
ewdat(0 "${exact_json}" dump --codepage 950 exact.dat)
execute_process(COMMAND ${EMULATOR} ${EWDAT} check exact.dat WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT code STREQUAL 0 OR NOT out MATCHES "^ok: 1 page, 2 fields, exact texts: [0-9]+ bytes\n$")
  message(FATAL_ERROR "ewdat check exact.dat: exit ${code}\n${out}${err}")
endif()
ewdat(0 "removed \"信箱 简体\" http://m/简" remove --codepage 950 exact.dat HTTP://M/简)
ewdat(0 "ok: 0 pages, 0 fields" check exact.dat)

# A dump onto a full disk is no success.
if(EXISTS /dev/full)
  execute_process(COMMAND ${EMULATOR} ${EWDAT} dump --codepage 950 Entrywarden.dat
                  WORKING_DIRECTORY ${WORK} OUTPUT_FILE /dev/full
                  RESULT_VARIABLE code ERROR_VARIABLE err)
  if(NOT code STREQUAL 2 OR NOT err STREQUAL "ewdat: the standard output cannot be written\n")
    message(FATAL_ERROR "ewdat dump >/dev/full: exit ${code}\n${err}")
  endif()
endif()

# Help is no error, also after a command.
foreach(help "--help" "dump;-h" "build;--help")
  execute_process(COMMAND ${EMULATOR} ${EWDAT} ${help} WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE code OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT code STREQUAL 0 OR NOT err STREQUAL "" OR NOT out MATCHES "ewdat build .*--plain-passwords")
    message(FATAL_ERROR "ewdat ${help}: exit ${code}\n${out}${err}")
  endif()
endforeach()

# A file the plugin wrote under code page 950 with characters of the user-defined rows (U+E000
# to U+F848, from all four rows), in a title, a key, a value and a sealed password, and the
# box-drawing characters that two codes read as: the dump gives them all, and the build from the
# dump writes the file again byte for byte.
file(COPY ${CMAKE_CURRENT_LIST_DIR}/user-defined-950.dat ${CMAKE_CURRENT_LIST_DIR}/user-defined-950.json
     DESTINATION ${WORK})
file(READ ${WORK}/user-defined-950.json user_json)
if(SEALS)
  # Here the password is unsealed: "pw" and U+EEB8.
  string(REGEX REPLACE "\"sealed\":\"[^\"]*\"" "\"value\":\"pw\"" user_json "${user_json}")
endif()
ewdat(0 "${user_json}" dump --codepage 950 user-defined-950.dat)
ewdat(0 "" build --codepage 950 user-defined-950.json user-rebuilt.dat)
file(READ ${WORK}/user-defined-950.dat user_original HEX)
file(READ ${WORK}/user-rebuilt.dat user_rebuilt HEX)
if(NOT user_rebuilt STREQUAL user_original)
  message(FATAL_ERROR "the build from the dump of user-defined-950.dat wrote other bytes")
endif()

# Salvage never writes over the damaged file by another name of it, nor build over its JSON: the
# files themselves are compared, not the texts of their paths.
file(MAKE_DIRECTORY ${WORK}/sub)
file(COPY_FILE ${dat} ${WORK}/sub/F.dat)
file(READ ${WORK}/sub/F.dat damaged_before HEX)
set(spellings "./sub/F.dat" "${WORK}/sub/F.dat" "sub//F.dat" "sub/./F.dat" "folder/../sub/F.dat")
if(SEALS)
  # Windows' names: another case, the other separator, a relative name from another folder.
  list(APPEND spellings "SUB/f.DAT" ".\\sub\\F.dat" "folder\\..\\sub\\F.dat")
else()
  file(CREATE_LINK F.dat ${WORK}/sub/link.dat SYMBOLIC)
  file(CREATE_LINK ${WORK}/sub/F.dat ${WORK}/sub/hard.dat)
  list(APPEND spellings "sub/link.dat" "sub/hard.dat")
endif()
foreach(out IN LISTS spellings)
  ewdat_fails(2 "ewdat: ${out}: is the damaged file itself; salvage writes the pages into a new file"
              salvage sub/F.dat ${out})
endforeach()
file(READ ${WORK}/sub/F.dat damaged_after HEX)
if(NOT damaged_after STREQUAL damaged_before)
  message(FATAL_ERROR "a salvage wrote over the damaged file")
endif()
file(READ ${WORK}/in.json json_before)
ewdat_fails(2 "ewdat: ./in.json: is the JSON file itself; build writes the data file into another file"
            build --codepage 950 --plain-passwords in.json ./in.json)
file(READ ${WORK}/in.json json_after)
if(NOT json_after STREQUAL json_before)
  message(FATAL_ERROR "a build wrote over its JSON")
endif()

# A read-only data file is not written over, as the plugin's save on Windows does not: build,
# remove and salvage say so and leave it as it was, read-only.
file(COPY_FILE ${dat} ${WORK}/ro.dat)
file(CHMOD ${WORK}/ro.dat PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
file(READ ${WORK}/ro.dat ro_before HEX)
ewdat_fails(2 "ewdat: ro.dat: cannot be written: it is read-only"
            build --codepage 950 --plain-passwords in.json ro.dat)
ewdat_fails(2 "ewdat: ro.dat: cannot be written: it is read-only"
            remove --codepage 950 ro.dat http://b/)
ewdat_fails(2 "ewdat: ro.dat: cannot be written: it is read-only" salvage sub/F.dat ro.dat)
file(READ ${WORK}/ro.dat ro_after HEX)
if(NOT ro_after STREQUAL ro_before)
  message(FATAL_ERROR "a read-only file was written over")
endif()
if(EXISTS ${WORK}/ro.dat.lock OR EXISTS ${WORK}/ro.dat.tmp)
  message(FATAL_ERROR "a refused command left its lock or temporary file")
endif()
file(CHMOD ${WORK}/ro.dat PERMISSIONS OWNER_READ OWNER_WRITE)
ewdat(0 "" build --codepage 950 --plain-passwords in.json ro.dat)
