# clang_objects(<variable> COMPILER <clang++> DIRECTORY <subfolder of the build> SUFFIX <suffix>
#               LABEL <text> FLAGS <flag>... SOURCES <source>... [DEPENDS <file>...])
# Compiles each source (absolute, or relative to the project root) into its own object with a
# compiler and flags of its own, outside CMake's host toolchain, with header dependencies.
# DEPENDS names generated files that must exist before the first compilation.
function(clang_objects variable)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "COMPILER;DIRECTORY;SUFFIX;LABEL" "FLAGS;SOURCES;DEPENDS")
  set(objects)
  foreach(source IN LISTS ARG_SOURCES)
    if(IS_ABSOLUTE ${source})
      file(RELATIVE_PATH source ${PROJECT_SOURCE_DIR} ${source})
    endif()
    set(object ${CMAKE_BINARY_DIR}/${ARG_DIRECTORY}/${source}${ARG_SUFFIX})
    get_filename_component(object_dir ${object} DIRECTORY)
    add_custom_command(
      OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${object_dir}
      COMMAND ${ARG_COMPILER} ${ARG_FLAGS} -MD -MF ${object}.d
              -c ${PROJECT_SOURCE_DIR}/${source} -o ${object}
      DEPENDS ${PROJECT_SOURCE_DIR}/${source} ${ARG_DEPENDS}
      DEPFILE ${object}.d
      COMMENT "${ARG_LABEL} compile ${source}"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  set(${variable} ${objects} PARENT_SCOPE)
endfunction()
