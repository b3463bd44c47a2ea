# Stack budget, size report and heap check of the cross build (FW_CROSS).
# Included after the firmware libraries are defined.
#   FW_STACK_REPORT=ON: the firmware libraries are compiled with -Os and leave a
#     .su (frame sizes) and a .ci (call graph) beside each object; target
#     `stack_report` walks each own task's call graph against the budget table
#     scripts/stack_budget.txt, reports .text/.data/.bss per program and fails
#     when a task is over budget or a frame cannot be bounded.
#   Target `heap_check` (any cross build): fails when a firmware object refers
#     to the heap outside scripts/heap_allow.txt.
if(NOT FW_CROSS)
  return()
endif()

set(_fw_libs "")
foreach(_t fw_common fw_profinet fw_eip)
  if(TARGET ${_t})
    get_target_property(_type ${_t} TYPE)
    if(_type STREQUAL "STATIC_LIBRARY")
      list(APPEND _fw_libs ${_t})
    endif()
  endif()
endforeach()

get_filename_component(_fw_bin_dir ${CMAKE_CXX_COMPILER} DIRECTORY)
find_program(FW_SIZE NAMES arm-none-eabi-size HINTS ${_fw_bin_dir})

set(_fw_archives "")
foreach(_t ${_fw_libs})
  list(APPEND _fw_archives $<TARGET_FILE:${_t}>)
endforeach()
add_custom_target(heap_check
  COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/heap_check.sh --nm ${CMAKE_NM}
          --allow ${CMAKE_SOURCE_DIR}/scripts/heap_allow.txt ${_fw_archives}
  VERBATIM USES_TERMINAL)
if(_fw_libs)
  add_dependencies(heap_check ${_fw_libs})
endif()

if(NOT FW_STACK_REPORT)
  return()
endif()

find_package(Python3 COMPONENTS Interpreter REQUIRED)
set(_fw_lib_args "")
foreach(_t ${_fw_libs})
  # -Os last so it wins over the build type's optimisation level.
  target_compile_options(${_t} PRIVATE -Os -fstack-usage -fcallgraph-info=su)
  get_target_property(_bdir ${_t} BINARY_DIR)
  list(APPEND _fw_lib_args --lib "${_t}=${_bdir}/CMakeFiles/${_t}.dir,$<TARGET_FILE:${_t}>")
endforeach()

add_custom_target(stack_report
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/scripts/stack_report.py
          --budget ${CMAKE_SOURCE_DIR}/scripts/stack_budget.txt
          ${_fw_lib_args}
          --program tavrinel=fw_common,fw_profinet
          --program coswenna=fw_common,fw_eip
          --size ${FW_SIZE} --ar ${CMAKE_AR}
          --out ${CMAKE_BINARY_DIR}/stack_report.txt
  VERBATIM USES_TERMINAL)
if(_fw_libs)
  add_dependencies(stack_report ${_fw_libs})
endif()
