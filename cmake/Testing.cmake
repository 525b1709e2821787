# Test registration. Labels: unit, jvm (embedded JVM), gl (Mesa), peer (an outside program),
# e2e (end to end), threads (also run under ThreadSanitizer), neon (also run under qemu-aarch64).
if(QX_BUILD_TESTS)
  enable_testing()
  include(GoogleTest)
endif()

# qx_test(<name> SOURCES ... LIBS ... LABELS ... [TIMEOUT s] [CUSTOM_MAIN] [SERIAL]
#         [DEFINITIONS ...] [COMPILE_OPTIONS ...] [LINK_OPTIONS ...])
# Tests get GoogleTest's main unless CUSTOM_MAIN says the sources bring their own. SERIAL runs
# them alone (ctest RUN_SERIAL): for measurements of real-time behaviour that a loaded machine
# would distort. DEFINITIONS, COMPILE_OPTIONS and LINK_OPTIONS go to the test's target; they are
# given here rather than set on the target afterwards, because without QX_BUILD_TESTS there is
# no target to set them on.
function(qx_test name)
  if(NOT QX_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "CUSTOM_MAIN;SERIAL" "TIMEOUT"
                        "SOURCES;LIBS;LABELS;DEFINITIONS;COMPILE_OPTIONS;LINK_OPTIONS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # A cross build runs its tests under qemu-user: only those that need no JVM (none exists for
  # the target) and no GL driver. The others stay declared (their directories may add to them)
  # but are neither built nor registered.
  set(cross_skipped OFF)
  if(CMAKE_CROSSCOMPILING AND NOT QX_CROSS_NEON AND
     (NOT "unit" IN_LIST ARG_LABELS OR "jvm" IN_LIST ARG_LABELS OR "gl" IN_LIST ARG_LABELS))
    set(cross_skipped ON)
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  else()
    add_executable(${name} ${ARG_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock Threads::Threads)
  if(NOT ARG_CUSTOM_MAIN)
    target_link_libraries(${name} PRIVATE GTest::gtest_main)
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  if(ARG_DEFINITIONS)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
  endif()
  if(ARG_COMPILE_OPTIONS)
    target_compile_options(${name} PRIVATE ${ARG_COMPILE_OPTIONS})
  endif()
  if(ARG_LINK_OPTIONS)
    target_link_options(${name} PRIVATE ${ARG_LINK_OPTIONS})
  endif()
  if(cross_skipped)
    return()
  endif()
  set(extra_env "")
  if("jvm" IN_LIST ARG_LABELS)
    target_link_libraries(${name} PRIVATE qx_test_jvm)
  endif()
  if("gl" IN_LIST ARG_LABELS)
    target_link_libraries(${name} PRIVATE qx_test_gl)
  endif()
  if("peer" IN_LIST ARG_LABELS OR "e2e" IN_LIST ARG_LABELS)
    target_link_libraries(${name} PRIVATE qx_test_peers)
  endif()
  set(tsan_suppressions "")
  if("jvm" IN_LIST ARG_LABELS)
    # The JVM uses SIGSEGV itself and keeps memory until exit.
    set(extra_env "ASAN_OPTIONS=handle_segv=0:detect_leaks=0:allow_user_segv_handler=1")
    # ThreadSanitizer cannot see the JVM's own synchronisation (it is not instrumented).
    list(APPEND tsan_suppressions jvm)
  endif()
  if("gl" IN_LIST ARG_LABELS)
    # Nor Mesa's: llvmpipe's rasteriser threads are not instrumented either.
    list(APPEND tsan_suppressions gl)
  endif()
  if(tsan_suppressions)
    # TSAN_OPTIONS takes one suppression file: a test with several labels gets them joined.
    string(JOIN "_" joined_name ${tsan_suppressions})
    set(suppression_file "${CMAKE_BINARY_DIR}/tsan/tsan_${joined_name}.supp")
    set(suppression_text "")
    foreach(kind ${tsan_suppressions})
      set(source_file "${CMAKE_SOURCE_DIR}/tests/support/tsan_${kind}.supp")
      set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source_file}")
      file(READ "${source_file}" text)
      string(APPEND suppression_text "${text}")
    endforeach()
    file(CONFIGURE OUTPUT "${suppression_file}" CONTENT "${suppression_text}" @ONLY)
    list(APPEND extra_env "TSAN_OPTIONS=suppressions=${suppression_file}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT ${ARG_TIMEOUT}
    DISCOVERY_MODE PRE_TEST)
  # gtest_discover_tests flattens PROPERTIES into one list of names and values, where a value
  # that is a list itself ("unit;threads", two variables) falls apart: "threads" would become a
  # property name. So labels and environment are set on the discovered tests afterwards.
  set(serial "FALSE")
  if(ARG_SERIAL)
    set(serial "TRUE")
  endif()
  set(properties_file "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(WRITE "${properties_file}"
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES\n"
    "    LABELS [==[${ARG_LABELS}]==] ENVIRONMENT [==[${extra_env}]==] RUN_SERIAL ${serial})\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${properties_file}")
  # The real-time road's unit binaries also run whole, as one process in shuffled order: their
  # tests share process-wide switches and statistics, and one that leaves a global changed
  # shows only so (ctest otherwise runs every test in a process of its own). Label "whole": the
  # plain stage runs them.
  if("unit" IN_LIST ARG_LABELS AND NOT "jvm" IN_LIST ARG_LABELS AND NOT "gl" IN_LIST ARG_LABELS
     AND CMAKE_CURRENT_SOURCE_DIR MATCHES "/media_core/(QelNetSDK|qos_client)/")
    add_test(NAME ${name}.whole_shuffled COMMAND ${name} --gtest_shuffle)
    set_tests_properties(${name}.whole_shuffled PROPERTIES LABELS whole TIMEOUT 600
                         ENVIRONMENT "${extra_env}" RUN_SERIAL ${serial})
  endif()
endfunction()
