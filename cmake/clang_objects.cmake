# clang_objects(<variable> COMPILER <clang++> DIRECTORY <subfolder of the build> SUFFIX <suffix>
#               LABEL <text> FLAGS <flag>... SOURCES <source>... [DEPENDS <file>...])
# Compiles each source (absolute, or relative to the project root) into its own object with a
# compiler and flags of its own, outside CMake's host toolchain, with header dependencies.
# A source that lies in the build folder (generated, or fetched by the build) gets its object under
# DIRECTORY/build/, by its path in the build folder. DEPENDS names generated files that must exist
# before the first compilation.
function(clang_objects variable)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "COMPILER;DIRECTORY;SUFFIX;LABEL" "FLAGS;SOURCES;DEPENDS")
  set(objects)
  foreach(source IN LISTS ARG_SOURCES)
    if(NOT IS_ABSOLUTE ${source})
      set(source ${PROJECT_SOURCE_DIR}/${source})
    endif()
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${source} NORMALIZE in_build)
    if(in_build)
      file(RELATIVE_PATH shown ${CMAKE_BINARY_DIR} ${source})
      set(object ${CMAKE_BINARY_DIR}/${ARG_DIRECTORY}/build/${shown}${ARG_SUFFIX})
    else()
      file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${source})
      set(object ${CMAKE_BINARY_DIR}/${ARG_DIRECTORY}/${shown}${ARG_SUFFIX})
    endif()
    get_filename_component(object_dir ${object} DIRECTORY)
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${object_dir}
      COMMAND ${ARG_COMPILER} ${ARG_FLAGS} -MD -MF ${object}.d -c ${source} -o ${object}
      DEPENDS ${source} ${ARG_DEPENDS}
      DEPFILE ${object}.d
      COMMENT "${ARG_LABEL} compile ${shown}"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  set(${variable} ${objects} PARENT_SCOPE)
endfunction()
