# libFuzzer targets. QX_FUZZ=ON (a clang build) links each target with libFuzzer and builds
# everything with -fsanitize=fuzzer-no-link plus AddressSanitizer and UBSan; `qx_fuzz` builds
# them all and scripts/test runs each for a bounded time. In every other build a target links the
# replay driver instead and runs its seeds plus a fixed set of mutations as a unit test, so an
# input that once crashed keeps being tried.
option(QX_FUZZ "Build the libFuzzer targets with clang (fuzz stage)" OFF)
if(QX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QX_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(qx_fuzz)
endif()

# qx_fuzz_target(<name> SOURCES ... LIBS ... [SEEDS <dir>])
# The sources define LLVMFuzzerTestOneInput. SEEDS (relative to the calling directory, default
# <name>_seeds) holds a few small hand-made inputs; it may be missing. Every target runs with the
# library's logging off (tests/support/fuzz_quiet.cc).
function(qx_fuzz_target name)
  cmake_parse_arguments(ARG "" "SEEDS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SEEDS)
    set(ARG_SEEDS ${name}_seeds)
  endif()
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SEEDS})
  if(QX_FUZZ)
    add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/fuzz_quiet.cc)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} platform_host)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    add_dependencies(qx_fuzz ${name})
    # The executable and its seed folder, read by the fuzz stage of scripts/test.
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz/${name}.txt
         CONTENT "$<TARGET_FILE:${name}> ${seeds}\n")
    return()
  endif()
  if(NOT QX_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES} ${CMAKE_SOURCE_DIR}/tests/support/fuzz_quiet.cc)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} qx_fuzz_replay platform_host)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  add_test(NAME ${name}_replay COMMAND ${name} ${seeds})
  set_tests_properties(${name}_replay PROPERTIES LABELS unit TIMEOUT 300)
endfunction()
