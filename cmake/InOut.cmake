# inout_library(<target> <folder> [DEPS <libs...>])
# Builds every .cpp below <folder> (recursively) into one static library. A folder without sources
# yet gives an interface target, so the layers above can name it already.
function(inout_library target folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/*.cpp")
  if(_srcs)
    add_library(${target} STATIC ${_srcs})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY INOUT_LIBRARIES ${target})
endfunction()

# Every library built so far, for test and benchmark programs.
function(inout_all_libraries out)
  get_property(_libs GLOBAL PROPERTY INOUT_LIBRARIES)
  set(${out} ${_libs} PARENT_SCOPE)
endfunction()
