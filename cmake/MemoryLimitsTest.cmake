# ew_add_memory_limits_test(<name> TOOL <target> [LIBRARIES <target>...] [LINK <item>...]
#                           [LABELS <label>...])
#
# The test <name>: memory-limits-test.sh, beside the CMakeLists that calls this, run on the
# program TOOL with a folder of its own, natively and only where prlimit is found. A sanitizer's
# runtime reserves terabytes of address space, which no limit on it leaves room for, so a
# sanitized build runs a copy of the program made without sanitizers instead: compiled from the
# sources of TOOL and of LIBRARIES (this project's libraries that it links), with their
# headers, and linked to LINK (what it takes from outside them).
function(ew_add_memory_limits_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TOOL" "LIBRARIES;LINK;LABELS")
  if(WIN32)
    return()
  endif()
  find_program(EW_PRLIMIT prlimit)
  if(NOT EW_PRLIMIT)
    return()
  endif()
  set(program $<TARGET_FILE:${arg_TOOL}>)
  if(EW_SANITIZE)
    string(MAKE_C_IDENTIFIER ${arg_TOOL} copy)
    set(copy ${copy}_unsanitized)
    set(sources)
    set(includes)
    foreach(target ${arg_TOOL} ${arg_LIBRARIES})
      get_target_property(dir ${target} SOURCE_DIR)
      get_target_property(target_sources ${target} SOURCES)
      foreach(source ${target_sources})
        if(IS_ABSOLUTE ${source})
          list(APPEND sources ${source})
        else()
          list(APPEND sources ${dir}/${source})
        endif()
      endforeach()
      list(APPEND includes $<TARGET_PROPERTY:${target},INTERFACE_INCLUDE_DIRECTORIES>)
    endforeach()
    add_executable(${copy} ${sources})
    target_include_directories(${copy} PRIVATE ${includes})
    target_link_libraries(${copy} PRIVATE ${arg_LINK})
    target_compile_options(${copy} PRIVATE -fno-sanitize=all)
    target_link_options(${copy} PRIVATE -fno-sanitize=all)
    set(program $<TARGET_FILE:${copy}>)
  endif()
  add_test(NAME ${name}
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/memory-limits-test.sh ${program}
                   ${CMAKE_CURRENT_BINARY_DIR}/memory-limits)
  set_tests_properties(${name} PROPERTIES LABELS "native;${arg_LABELS}")
endfunction()
