# The fence between the layers, kept by what the compiler and the linker saw: after every library
# and program of the tree is built, cmake/check_layers.cmake reads each object's dependency file
# and each library's symbols, and fails the build where code reaches a layer it may not use.
# Call clacker_check_layers() once, after every target is defined.
set(clacker_layers_checker "${CMAKE_CURRENT_LIST_DIR}/check_layers.cmake")

# Every library and program defined in dir and below it.
function(clacker_targets_below dir out)
  get_property(found DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    clacker_targets_below("${subdirectory}" below)
    list(APPEND found ${below})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(clacker_check_layers)
  clacker_targets_below("${PROJECT_SOURCE_DIR}" targets)
  set(checked "")
  string(CONCAT manifest "set(layer_source_dir \"${PROJECT_SOURCE_DIR}\")\n"
                        "set(layer_binary_dir \"${PROJECT_BINARY_DIR}\")\n")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    get_target_property(binary_dir ${target} BINARY_DIR)
    list(APPEND checked ${target})
    string(APPEND manifest "list(APPEND layer_targets "
                           "\"${target}|${type}|${binary_dir}/CMakeFiles/${target}.dir|"
                           "$<TARGET_FILE:${target}>\")\n")
  endforeach()
  file(GENERATE OUTPUT "${PROJECT_BINARY_DIR}/layers/targets.cmake" CONTENT "${manifest}")
  add_custom_command(
    OUTPUT "${PROJECT_BINARY_DIR}/layers/checked"
    COMMAND ${CMAKE_COMMAND} -DMANIFEST=${PROJECT_BINARY_DIR}/layers/targets.cmake -P
            ${clacker_layers_checker}
    COMMAND ${CMAKE_COMMAND} -E touch "${PROJECT_BINARY_DIR}/layers/checked"
    DEPENDS ${checked} "${clacker_layers_checker}"
            "${PROJECT_BINARY_DIR}/layers/targets.cmake"
    COMMENT "Checking that the code points down the layers"
    VERBATIM)
  add_custom_target(check_layers ALL DEPENDS "${PROJECT_BINARY_DIR}/layers/checked")
endfunction()
