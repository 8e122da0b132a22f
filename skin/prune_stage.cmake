# cmake -DSTAGE=folder -DLIST=names.txt -P prune_stage.cmake: removes every file under STAGE
# whose relative name is not a line of LIST.
cmake_minimum_required(VERSION 3.25)
file(STRINGS ${LIST} keep)
file(GLOB_RECURSE staged RELATIVE ${STAGE} ${STAGE}/*)
foreach(name IN LISTS staged)
  if(NOT name IN_LIST keep)
    file(REMOVE ${STAGE}/${name})
  endif()
endforeach()
