# Component discovery and the list of component libraries that make up libquirnaplex.so.

set_property(GLOBAL PROPERTY QX_LIBRARY_COMPONENTS "")

function(qx_discover_components)
  foreach(root IN LISTS ARGN)
    if(NOT EXISTS ${CMAKE_SOURCE_DIR}/${root})
      continue()
    endif()
    file(GLOB_RECURSE lists RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/${root}/CMakeLists.txt)
    list(SORT lists)
    foreach(list_file IN LISTS lists)
      get_filename_component(dir ${list_file} DIRECTORY)
      add_subdirectory(${dir})
    endforeach()
  endforeach()
endfunction()

# qx_component(<name> SOURCES ... [PUBLIC_LIBS ...] [PRIVATE_LIBS ...] [NO_LIBRARY])
# Declares one static component library. Its include root is the repository root, so headers are
# included by their path, e.g. "media_core/common/base/event.h". Unless NO_LIBRARY is given, the
# component is linked whole into libquirnaplex.so.
function(qx_component name)
  cmake_parse_arguments(ARG "NO_LIBRARY" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  if(NOT ARG_NO_LIBRARY)
    set_property(GLOBAL APPEND PROPERTY QX_LIBRARY_COMPONENTS ${name})
  endif()
endfunction()
