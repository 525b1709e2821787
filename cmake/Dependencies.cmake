# Outside libraries, all from Debian 12 packages (scripts/install-deps).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
# Debian's OpenJDK 17, unless the caller points JAVA_HOME elsewhere.
if(NOT DEFINED ENV{JAVA_HOME} AND NOT JAVA_HOME AND EXISTS /usr/lib/jvm/java-17-openjdk-amd64)
  set(JAVA_HOME /usr/lib/jvm/java-17-openjdk-amd64)
endif()
if(CMAKE_CROSSCOMPILING)
  # The build machine's JDK gives the JNI headers (the same for every Linux target); there is no
  # JVM for the target, so the tests that embed one are not built.
  set(JNI_INCLUDE_DIRS ${JAVA_HOME}/include ${JAVA_HOME}/include/linux)
  set(JAVA_JVM_LIBRARY "")
else()
  find_package(JNI REQUIRED COMPONENTS JVM)
endif()
find_package(Java 17 REQUIRED COMPONENTS Development)
include(UseJava)

if(CMAKE_CROSSCOMPILING)
  pkg_check_modules(LIBEVENT IMPORTED_TARGET libevent_core libevent_pthreads)
  if(NOT LIBEVENT_FOUND)
    # libevent-dev cannot be installed for two architectures at once; its headers are the same
    # for both, so the target's runtime libraries are linked with the build machine's headers.
    find_library(QX_EVENT_CORE NAMES libevent_core-2.1.so.7 REQUIRED)
    find_library(QX_EVENT_PTHREADS NAMES libevent_pthreads-2.1.so.7 REQUIRED)
    add_library(PkgConfig::LIBEVENT INTERFACE IMPORTED)
    set_target_properties(PkgConfig::LIBEVENT PROPERTIES
      INTERFACE_LINK_LIBRARIES "${QX_EVENT_CORE};${QX_EVENT_PTHREADS}")
  endif()
else()
  pkg_check_modules(LIBEVENT REQUIRED IMPORTED_TARGET libevent_core libevent_pthreads)
endif()
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
# libunwind walks the crashing thread's stack in the crash handler. Its library also defines the
# _Unwind_* entry points that C++ exceptions go through; libgcc_s comes first in the link, so
# that exceptions keep using the toolchain's own unwinder.
pkg_check_modules(LIBUNWIND REQUIRED IMPORTED_TARGET libunwind)
add_library(qx_unwind INTERFACE)
target_link_libraries(qx_unwind INTERFACE gcc_s PkgConfig::LIBUNWIND)
add_library(qx::unwind ALIAS qx_unwind)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(FDKAAC REQUIRED IMPORTED_TARGET fdk-aac)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(GLES2 REQUIRED IMPORTED_TARGET glesv2)

# libyuv ships no pkg-config file on Debian 12.
find_library(LIBYUV_LIBRARY yuv REQUIRED)
find_path(LIBYUV_INCLUDE_DIR libyuv.h REQUIRED)
add_library(qx_libyuv INTERFACE)
target_link_libraries(qx_libyuv INTERFACE ${LIBYUV_LIBRARY})
target_include_directories(qx_libyuv SYSTEM INTERFACE ${LIBYUV_INCLUDE_DIR})
add_library(qx::libyuv ALIAS qx_libyuv)

find_path(RAPIDJSON_INCLUDE_DIR rapidjson/document.h REQUIRED)
add_library(qx_rapidjson INTERFACE)
target_include_directories(qx_rapidjson SYSTEM INTERFACE ${RAPIDJSON_INCLUDE_DIR})
add_library(qx::rapidjson ALIAS qx_rapidjson)

# JNI headers only; the library never links libjvm, the tests that embed a JVM do.
add_library(qx_jni_headers INTERFACE)
target_include_directories(qx_jni_headers SYSTEM INTERFACE ${JNI_INCLUDE_DIRS})
add_library(qx::jni ALIAS qx_jni_headers)

add_library(qx_jvm INTERFACE)
target_include_directories(qx_jvm SYSTEM INTERFACE ${JNI_INCLUDE_DIRS})
if(JAVA_JVM_LIBRARY)
  target_link_libraries(qx_jvm INTERFACE ${JAVA_JVM_LIBRARY})
  get_filename_component(QX_JVM_LIBDIR ${JAVA_JVM_LIBRARY} DIRECTORY)
  set_target_properties(qx_jvm PROPERTIES INTERFACE_LINK_OPTIONS "-Wl,-rpath,${QX_JVM_LIBDIR}")
endif()
add_library(qx::jvm ALIAS qx_jvm)

if(QX_BUILD_TESTS)
  if(CMAKE_CROSSCOMPILING)
    include(CrossGTest)
  else()
    find_package(GTest REQUIRED)
  endif()
endif()
if(QX_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
