# Fails when compiled code reaches a layer it may not use, so that the dependency arrows keep
# pointing down. It judges what the compiler and the linker really saw, not what the sources seem
# to say:
# - every header in each object's dependency file (written by the compiler as it compiled; every
#   header reached, however it was named: a macro, a comment, a symlink, a generated header that
#   includes another), each taken at its real path, symlinks resolved;
# - every symbol that a library of the project uses and another of its libraries defines (nm),
#   so that a declaration written by hand, with no include at all, is seen too.
# Run as a script after the build: cmake -DMANIFEST=<targets.cmake> -P check_layers.cmake, where
# the manifest (written by cmake/layers.cmake) names each target, its object folder and its file.
cmake_minimum_required(VERSION 3.25)

# zone -> folder of the tree, most specific first: a path belongs to the first zone that holds it.
set(zones
    typewriter src/typewriter
    console src/console
    frame src/frame
    charset src/charset
    ports src/ports
    platform_io src/platform/io
    platform_host src/platform/host
    platform_terminal src/platform/terminal
    platform_keys src/platform/keys
    platform_printer src/platform/printer
    platform_sound src/platform/sound
    main src/main.cpp
    paper_model tools/paper/model
    paper_handover tools/paper/handover
    paper_pdf tools/paper/pdf
    paper_feed tools/paper/feed
    paper_print tools/paper/print
    tools tools
    harness tests/e2e/harness
    fakes tests/fakes
    unit tests/unit
    e2e tests/e2e
    tests tests
    bench bench
    fuzz fuzz)

# What each zone may use besides itself: zones, and whatever those may use in turn, or a single
# piece of another zone (its header and its object file), named by its path without the ending.
# The platform sees the console and the frame only through the ports; within it, each device's
# library stands on the shared I/O, and only the keys stand on the terminal. The virtual printer
# stands beside the layers: it shares the code page table, the one careful write and the status
# it keeps for the typewriter, nothing else.
set(may_use_typewriter console frame ports)
set(may_use_console frame charset ports)
set(may_use_frame ports)
set(may_use_charset "")
set(may_use_ports "")
set(may_use_platform_io ports)
set(may_use_platform_host platform_io ports)
set(may_use_platform_terminal platform_host platform_io charset ports)
set(may_use_platform_keys platform_terminal)
set(may_use_platform_printer platform_io charset ports)
set(may_use_platform_sound platform_io ports)
set(may_use_main typewriter platform_host platform_terminal platform_keys platform_printer
                 platform_sound)
set(may_use_paper_model charset)
set(may_use_paper_handover "")
set(may_use_paper_pdf paper_model paper_handover src/platform/io/write_all
                      src/platform/io/shown_value)
set(may_use_paper_feed paper_pdf src/platform/io/shown_value src/platform/io/lock_holder
                       src/platform/io/read_file
                       src/platform/printer/virtual_printer_status
                       src/platform/printer/virtual_printer_owner)
set(may_use_paper_print paper_pdf)
set(may_use_tools paper_feed paper_print)
# The end-to-end tests drive the real programs: they see the harness and the fakes, never a
# layer's inside. Unit tests and fuzzers may open every layer; benchmarks drive both ways.
set(may_use_harness charset)
set(may_use_fakes console frame charset ports)
set(may_use_unit main tools fakes)
set(may_use_e2e harness fakes)
set(may_use_tests fuzz)
set(may_use_bench main tools harness)
set(may_use_fuzz main paper_model fakes)

if(NOT MANIFEST)
  message(FATAL_ERROR "check_layers.cmake needs -DMANIFEST")
endif()
include("${MANIFEST}")  # layer_source_dir, layer_binary_dir, layer_targets

file(REAL_PATH "${layer_source_dir}" root)
file(REAL_PATH "${layer_binary_dir}" binary_root)

set(zone_names "")
set(pending ${zones})
while(pending)
  list(POP_FRONT pending name folder)
  list(APPEND zone_names ${name})
  set(folder_${name} ${folder})
endwhile()

# Everything a zone may reach, following its permissions down.
function(reach zone out)
  set(reached "")
  set(pending ${may_use_${zone}})
  while(pending)
    list(POP_FRONT pending entry)
    if(entry IN_LIST reached)
      continue()
    endif()
    list(APPEND reached ${entry})
    if(DEFINED may_use_${entry})
      list(APPEND pending ${may_use_${entry}})
    endif()
  endwhile()
  set(${out} ${reached} PARENT_SCOPE)
endfunction()
foreach(zone IN LISTS zone_names)
  reach(${zone} reach_${zone})
endforeach()

# The zone of a path relative to the tree: empty when it lies in none.
function(zone_of relative out)
  foreach(zone IN LISTS zone_names)
    if(relative STREQUAL folder_${zone} OR relative MATCHES "^${folder_${zone}}/")
      set(${out} ${zone} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

# Whether code of zone may use the piece at relative (a path without its ending) of zone other.
function(may_use zone other piece out)
  set(${out} OFF PARENT_SCOPE)
  if(zone STREQUAL other OR other IN_LIST reach_${zone} OR piece IN_LIST reach_${zone})
    set(${out} ON PARENT_SCOPE)
  endif()
endfunction()

set(wrong "")

# Where a path of a dependency file lands, relative to the tree: empty for one outside it or in
# the build folder (a generated header is not judged itself; what it includes is in the same
# dependency file). Real paths are cached: the same headers recur in every file.
macro(land path out)
  string(MD5 key "${path}")
  if(DEFINED landed_${key})
    set(${out} "${landed_${key}}")
  else()
    file(REAL_PATH "${path}" real)
    set(${out} "")
    if(real MATCHES "^${binary_root}/")
      # generated
    elseif(real MATCHES "^${root}/")
      file(RELATIVE_PATH ${out} "${root}" "${real}")
    endif()
    set(landed_${key} "${${out}}")
  endif()
endmacro()

# 1. Headers, from the compiler's dependency files.
string(REGEX REPLACE "([][+.*^$()|?\\\\])" "\\\\\\1" root_pattern "${layer_source_dir}")
foreach(entry IN LISTS layer_targets)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 target)
  list(GET fields 2 object_dir)
  file(GLOB_RECURSE depfiles "${object_dir}/*.o.d")
  foreach(depfile IN LISTS depfiles)
    file(READ "${depfile}" content)
    string(REPLACE "\\\n" " " content "${content}")
    string(REPLACE "\\ " "<space>" content "${content}")
    string(REGEX REPLACE "^[^:]*:[ \t]*" "" content "${content}")
    string(REGEX MATCHALL "[^ \t\r\n]+" paths "${content}")
    list(POP_FRONT paths source_path)
    string(REPLACE "<space>" " " source_path "${source_path}")
    land("${source_path}" source)
    if(NOT source)
      continue()
    endif()
    zone_of("${source}" zone)
    if(NOT zone)
      string(APPEND wrong "  ${source} (${target}) lies outside every zone\n")
      continue()
    endif()
    foreach(path IN LISTS paths)
      if(path MATCHES "^/usr/")
        continue()  # the system's and the libraries' own headers
      endif()
      string(REPLACE "<space>" " " path "${path}")
      land("${path}" header)
      if(NOT header OR header STREQUAL source)
        continue()
      endif()
      zone_of("${header}" header_zone)
      if(NOT header_zone)
        string(APPEND wrong "  ${source} uses ${header}, which lies outside every zone\n")
        continue()
      endif()
      string(REGEX REPLACE "\\.[^./]*$" "" piece "${header}")
      may_use(${zone} ${header_zone} "${piece}" allowed)
      if(NOT allowed)
        string(APPEND wrong "  ${source} uses ${header}: ${zone} may not use ${header_zone}\n")
      endif()
    endforeach()
  endforeach()
endforeach()

# 2. Symbols, from the libraries' own object files: which library defines what (strongly: an
# inline function's weak copies stand in every library that uses it), and what each one uses.
find_program(NM nm REQUIRED)
set(libraries "")
foreach(entry IN LISTS layer_targets)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 target)
  list(GET fields 1 type)
  list(GET fields 2 object_dir)
  list(GET fields 3 file)
  if(NOT type STREQUAL "STATIC_LIBRARY")
    continue()
  endif()
  # A library's zone is the zone of its sources, which its object folder mirrors.
  file(GLOB_RECURSE depfiles "${object_dir}/*.o.d")
  set(library_zone "")
  set(library_folder "")
  foreach(depfile IN LISTS depfiles)
    file(STRINGS "${depfile}" first LIMIT_COUNT 2)
    string(REGEX MATCH "[ \t](/[^ \t\\]+)" found "${first}")
    land("${CMAKE_MATCH_1}" source)
    zone_of("${source}" library_zone)
    if(library_zone)
      break()
    endif()
  endforeach()
  if(NOT library_zone)
    continue()
  endif()
  list(APPEND libraries ${target})
  set(zone_of_${target} ${library_zone})
  set(file_of_${target} "${file}")
  execute_process(COMMAND ${NM} -A -g --defined-only "${file}" OUTPUT_VARIABLE defined
                  RESULT_VARIABLE nm_result ERROR_QUIET)
  if(NOT nm_result EQUAL 0)
    message(FATAL_ERROR "nm could not read ${file}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${defined}")
  foreach(line IN LISTS lines)
    # archive:member.o:address T symbol
    if(line MATCHES "^[^:]*:([^:]+)\\.o:[0-9a-f]* [TDBRC] (.+)$")
      string(MD5 key "${CMAKE_MATCH_2}")
      set(defined_${key} "${target}|${CMAKE_MATCH_1}")
    endif()
  endforeach()
  # Where its sources lie, to name a single piece of it (a member x.cpp.o is the piece x).
  file(RELATIVE_PATH relative_source "${root}" "${root}/${source}")
  cmake_path(GET relative_source PARENT_PATH library_folder)
  set(folder_of_${target} "${library_folder}")
endforeach()

foreach(target IN LISTS libraries)
  execute_process(COMMAND ${NM} -A -g -u "${file_of_${target}}" OUTPUT_VARIABLE used ERROR_QUIET)
  string(REGEX MATCHALL "[^\n]+" lines "${used}")
  set(said "")
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[^:]*:([^:]+):[ ]+U (.+)$")
      continue()
    endif()
    set(member "${CMAKE_MATCH_1}")
    set(symbol "${CMAKE_MATCH_2}")
    string(MD5 key "${symbol}")
    if(NOT DEFINED defined_${key})
      continue()  # a system library's
    endif()
    string(REPLACE "|" ";" where "${defined_${key}}")
    list(GET where 0 definer)
    list(GET where 1 definer_member)
    if(definer STREQUAL target)
      continue()
    endif()
    string(REGEX REPLACE "\\.[^.]*$" "" piece "${folder_of_${definer}}/${definer_member}")
    may_use(${zone_of_${target}} ${zone_of_${definer}} "${piece}" allowed)
    if(NOT allowed AND NOT definer IN_LIST said)
      list(APPEND said ${definer})
      string(APPEND wrong "  library ${target} (${member}) uses ${symbol} of library ${definer}: "
                          "${zone_of_${target}} may not use ${zone_of_${definer}}\n")
    endif()
  endforeach()
endforeach()

if(wrong)
  message(FATAL_ERROR "Code that reaches a layer it may not use:\n${wrong}"
                      "A lower layer returns what happened; see doc/ARCHITECTURE.md.")
endif()
