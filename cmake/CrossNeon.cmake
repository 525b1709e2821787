# QX_CROSS_NEON=ON (with cmake/aarch64-linux-gnu.cmake): builds only the components that hold
# NEON code (a *_neon.cc source) and the foundation directories they link, none of which needs
# the host-only dependencies (JNI, libevent, EGL, ...). GoogleTest is built for the target from
# Debian's sources; ctest runs every test through CMAKE_CROSSCOMPILING_EMULATOR (qemu-aarch64).
find_package(Threads REQUIRED)

if(QX_BUILD_TESTS)
  include(CrossGTest)
endif()

include(Testing)
include(Components)

# What the NEON components link, in dependency order. (common_base builds for aarch64 too, but
# its death tests cannot fork under qemu-user; add it here once a NEON component needs it.)
set(QX_CROSS_FOUNDATION platform/host
    CACHE STRING "Directories the NEON components link, built for the target too")
foreach(dir IN LISTS QX_CROSS_FOUNDATION)
  add_subdirectory(${dir})
endforeach()

file(GLOB_RECURSE neon_sources RELATIVE ${CMAKE_SOURCE_DIR} CONFIGURE_DEPENDS
     ${CMAKE_SOURCE_DIR}/media_core/*_neon.cc ${CMAKE_SOURCE_DIR}/platform/*_neon.cc
     ${CMAKE_SOURCE_DIR}/sources/*_neon.cc)
set(neon_dirs "")
foreach(source IN LISTS neon_sources)
  # The component is the nearest directory above the source that has a CMakeLists.txt.
  get_filename_component(dir ${source} DIRECTORY)
  while(dir AND NOT EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
    get_filename_component(dir ${dir} DIRECTORY)
  endwhile()
  if(dir AND NOT dir IN_LIST QX_CROSS_FOUNDATION)
    list(APPEND neon_dirs ${dir})
  endif()
endforeach()
list(REMOVE_DUPLICATES neon_dirs)
list(SORT neon_dirs)
message(STATUS "NEON components: ${neon_dirs}")
foreach(dir IN LISTS neon_dirs)
  add_subdirectory(${dir})
endforeach()

# The encoder core for the whole-encoder instruction count; it has no NEON code of its own, and
# its tests run in the whole cross build, so they are left out here.
if(QX_BUILD_BENCH)
  block()
    set(QX_BUILD_TESTS OFF)
    add_subdirectory(media_core/h264_encoder/core)
  endblock()
endif()

# Benchmarks that build for the target (plain drivers over the NEON components).
set(QX_CROSS_BENCH bench/sharpen bench/h264_encoder CACHE STRING "Benchmark directories of the cross build")
if(QX_BUILD_BENCH)
  foreach(dir IN LISTS QX_CROSS_BENCH)
    add_subdirectory(${dir})
  endforeach()
endif()
