# Resources inside our executables, written by tarvik-stamp after each link.

# tarvik_stamp_resources(target VERSION a.b.c[.d] [RESOURCE TYPE ID FILE]...): stamps the
# version block and the given resources into `target` after it is linked. A resource file that
# changes relinks the target, so the stamp is never older than its inputs.
function(tarvik_stamp_resources target)
  cmake_parse_arguments(ARG "" "VERSION" "RESOURCE" ${ARGN})
  set(stamp_args $<TARGET_FILE:${target}>)
  if(ARG_VERSION)
    list(APPEND stamp_args --version ${ARG_VERSION})
  endif()
  list(LENGTH ARG_RESOURCE resource_words)
  math(EXPR unpaired "${resource_words} % 3")
  if(NOT unpaired EQUAL 0)
    message(FATAL_ERROR "tarvik_stamp_resources(${target}): RESOURCE takes TYPE ID FILE")
  endif()
  while(ARG_RESOURCE)
    list(POP_FRONT ARG_RESOURCE type id file)
    list(APPEND stamp_args --resource ${type} ${id} ${file})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${file})
  endwhile()
  add_custom_command(TARGET ${target} POST_BUILD COMMAND tarvik-stamp ${stamp_args} VERBATIM)
  add_dependencies(${target} tarvik-stamp)
endfunction()

# tarvik_version_text(out version): the version as the version block shows it, four numbers
# ("1.0.0" gives "1.0.0.0").
function(tarvik_version_text out version)
  string(REPLACE "." ";" parts "${version}")
  list(LENGTH parts count)
  while(count LESS 4)
    list(APPEND parts 0)
    math(EXPR count "${count} + 1")
  endwhile()
  list(JOIN parts "." text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()
