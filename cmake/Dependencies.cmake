# Outside libraries, all from Debian 12 packages (scripts/install-deps).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
# Debian's OpenJDK 17, unless the caller points JAVA_HOME elsewhere.
if(NOT DEFINED ENV{JAVA_HOME} AND NOT JAVA_HOME AND EXISTS /usr/lib/jvm/java-17-openjdk-amd64)
  set(JAVA_HOME /usr/lib/jvm/java-17-openjdk-amd64)
endif()
find_package(JNI REQUIRED COMPONENTS JVM)
find_package(Java 17 REQUIRED COMPONENTS Development)
include(UseJava)

pkg_check_modules(LIBEVENT REQUIRED IMPORTED_TARGET libevent_core libevent_pthreads)
pkg_check_modules(LIBPNG REQUIRED IMPORTED_TARGET libpng)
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
target_link_libraries(qx_jvm INTERFACE ${JAVA_JVM_LIBRARY})
target_include_directories(qx_jvm SYSTEM INTERFACE ${JNI_INCLUDE_DIRS})
get_filename_component(QX_JVM_LIBDIR ${JAVA_JVM_LIBRARY} DIRECTORY)
set_target_properties(qx_jvm PROPERTIES INTERFACE_LINK_OPTIONS "-Wl,-rpath,${QX_JVM_LIBDIR}")
add_library(qx::jvm ALIAS qx_jvm)

if(QX_BUILD_TESTS)
  find_package(GTest REQUIRED)
endif()
if(QX_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
