# The names of cmake/console_hot_functions.txt that a linked program no longer
# has: renamed, removed, inlined away or left out by --gc-sections. The
# linker skips such a name without a word (the list is linked into both
# console programs, and VELMOR has none of RISTAL's own functions, hence
# --no-warn-symbol-ordering); this script counts them against one program's
# symbol table. A stale list costs only speed: the code a run executes then
# lies on more pages.
#
#   cmake -DNM=<nm> -DPROGRAM=<program> -DLIST=<list> [-DQUIET=ON]
#         [-DMOST_MISSING=<percent>] -P cmake/HotFunctionsCheck.cmake
#
# Prints the count and the names missing (QUIET: nothing when none is); fails
# when more than MOST_MISSING percent of the names are missing (default: never).

foreach(var NM PROGRAM LIST)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "HotFunctionsCheck.cmake needs -D${var}=...")
  endif()
endforeach()

execute_process(COMMAND ${NM} ${PROGRAM} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed ERROR_VARIABLE why)
if(failed)
  message(FATAL_ERROR "${NM} ${PROGRAM}: ${why}")
endif()
# Every nm line ends with the name: " <name>\n" finds it whole.
string(APPEND symbols "\n")

file(STRINGS ${LIST} lines)
set(names 0)
set(missing "")
set(count 0)
foreach(name IN LISTS lines)
  string(STRIP "${name}" name)
  if(name STREQUAL "" OR name MATCHES "^#")
    continue()
  endif()
  math(EXPR names "${names} + 1")
  string(FIND "${symbols}" " ${name}\n" at)
  if(at EQUAL -1)
    math(EXPR count "${count} + 1")
    string(APPEND missing "\n  ${name}")
  endif()
endforeach()

get_filename_component(program_name ${PROGRAM} NAME)
get_filename_component(list_name ${LIST} NAME)
if(count EQUAL 0)
  if(NOT QUIET)
    message("${list_name}: all ${names} names found in ${program_name}")
  endif()
  return()
endif()
message("${list_name}: ${count} of ${names} names no longer found in ${program_name} "
        "(bench/hot_functions.sh writes the list again):${missing}")
if(DEFINED MOST_MISSING AND count GREATER 0)
  math(EXPR percent "100 * ${count} / ${names}")
  if(percent GREATER MOST_MISSING)
    message(FATAL_ERROR "${list_name} has gone stale: ${percent} % of its names are missing "
                        "(at most ${MOST_MISSING} % may be)")
  endif()
endif()
