# Shared build rules: warnings, sanitizers, tests and fuzz targets.

find_package(Threads REQUIRED)
find_package(GTest REQUIRED)

# The tests share one precompiled header (platform/testing). Both compilers take a user's own
# extra macros (the tests' paths) beside it; only a macro both define differently is refused.
option(QUORVEL_TEST_PCH "Share one precompiled header among the tests" ON)

# quorvel_precompile(target [QT])
# A library's translation units spend much of their time in the same standard (and Qt)
# headers: the compiler reads them once per library from a header compiled for it.
function(quorvel_precompile target)
    set(headers <algorithm> <cstdint> <cstdio> <cstdlib> <cstring> <filesystem> <fstream> <functional> <map>
                <memory> <mutex> <optional> <set> <sstream> <string> <string_view> <vector>)
    if("QT" IN_LIST ARGN)
        list(APPEND headers <QApplication> <QJsonArray> <QJsonDocument> <QJsonObject> <QLabel> <QLineEdit>
                            <QPushButton> <QString> <QTimer> <QWidget>)
    endif()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

set(QUORVEL_NETNS "${CMAKE_SOURCE_DIR}/tools/netns.sh")

# LLVM's linker: the hundreds of test programs link in a fraction of the time.
add_link_options(-fuse-ld=lld)

add_library(quorvel_warnings INTERFACE)
target_compile_options(quorvel_warnings INTERFACE -Wall -Wextra)
# GCC 12 loses the system-header mark of what it reads from a precompiled header, so its false
# bound and overflow warnings on std::string's inlined copies (char_traits::copy) show there.
set(pch_target $<AND:$<CXX_COMPILER_ID:GNU>,$<BOOL:$<TARGET_PROPERTY:PRECOMPILE_HEADERS>>>)
target_compile_options(quorvel_warnings INTERFACE
    "$<${pch_target}:-Wno-array-bounds;-Wno-stringop-overflow;-Wno-stringop-overread;-Wno-restrict>")
if(QUORVEL_WERROR)
    target_compile_options(quorvel_warnings INTERFACE -Werror)
endif()

# What every test and script test runs with in a sanitizer tree: the leak checker's one
# suppression file (libraries of the system's own that keep what they allocate), and the
# undefined-behaviour checker's stack with its report.
set(QUORVEL_SANITIZER_ENV)
if(QUORVEL_SANITIZE MATCHES "address")
    list(APPEND QUORVEL_SANITIZER_ENV "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
endif()
if(QUORVEL_SANITIZE MATCHES "undefined")
    list(APPEND QUORVEL_SANITIZER_ENV "UBSAN_OPTIONS=print_stacktrace=1")
endif()

if(QUORVEL_SANITIZE)
    add_compile_options(-fsanitize=${QUORVEL_SANITIZE} -fno-omit-frame-pointer)
    add_link_options(-fsanitize=${QUORVEL_SANITIZE})
    if(QUORVEL_FUZZ)
        # Coverage for every library the fuzz targets link, not only their own file.
        add_compile_options(-fsanitize=fuzzer-no-link)
    endif()
    if(QUORVEL_SANITIZE MATCHES "undefined")
        add_compile_options(-fno-sanitize-recover=undefined)
    endif()
endif()

# Runs a build-time tool (a picture generator, a resource packer). In the sanitizer trees
# these run no threads of ours: the thread checker would only report Qt's own pooled,
# uninstrumented threads, and the leak checker what fontconfig keeps, so neither reports.
set(QUORVEL_RUN_TOOL ${CMAKE_COMMAND} -E env TSAN_OPTIONS=report_bugs=0 ASAN_OPTIONS=detect_leaks=0)

# The thread checker's one suppression file (Qt's and the C library's own frames only).
# Qt from Debian is not instrumented and its locks are futexes the checker cannot see, so
# what Qt's own code allocates, frees and copies is not checked (its internal thread pools
# hand tasks over under those locks); every access of ours still is.
if(QUORVEL_SANITIZE STREQUAL "thread")
    list(APPEND QUORVEL_SANITIZER_ENV
        "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/tsan.supp:die_after_fork=0:ignore_noninstrumented_modules=1")
    # Every program and test starts processes as a fork the checker sees (tsan_clone.c).
    add_library(quorvel_tsan_clone SHARED ${CMAKE_CURRENT_LIST_DIR}/tsan_clone.c)
    target_link_libraries(quorvel_tsan_clone PRIVATE ${CMAKE_DL_LIBS})
    link_libraries(quorvel_tsan_clone)
endif()

# Tests labelled threads start threads of ours; `threads_all` builds just them (and what
# their scripts run), so the tsan tree need not be built whole:
#   cmake --build --preset tsan --target threads_all && ctest --preset tsan -L threads
set_property(GLOBAL PROPERTY QUORVEL_THREAD_TARGETS "")
function(quorvel_thread_targets)
    set_property(GLOBAL APPEND PROPERTY QUORVEL_THREAD_TARGETS ${ARGN})
endfunction()

# Tests the sanitizer trees leave out, each with its reason (cmake/outside-sanitizers.txt): there
# ctest shows them as disabled; every tree labels them nosan, and `nosan_all` builds what they
# run, so the dev tree runs just them:
#   cmake --build --preset dev --target nosan_all && ctest --preset dev -L nosan
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/outside-sanitizers.txt QUORVEL_OUTSIDE_SANITIZERS REGEX "^[A-Za-z0-9_]+ ")
list(TRANSFORM QUORVEL_OUTSIDE_SANITIZERS REPLACE " .*" "")
set_property(GLOBAL PROPERTY QUORVEL_NOSAN_TARGETS "")

# What every test gets: its labels checked, the skip code (77: platform/testing's main ends
# so when a case skipped, a script exits so when it cannot check), the sanitizers' settings
# before the test's own, and its place on the list of tests left out of the sanitizer trees
# (TARGETS: what it runs).
function(quorvel_test_properties name labels workdir)
    if(NOT labels)
        message(FATAL_ERROR "test ${name} has no LABELS (unit, gui, net, peer, threads)")
    endif()
    if(name IN_LIST QUORVEL_OUTSIDE_SANITIZERS)
        list(APPEND labels nosan)
        set_property(GLOBAL APPEND PROPERTY QUORVEL_NOSAN_TARGETS ${ARGN})
        if(QUORVEL_SANITIZE)
            set_tests_properties(${name} PROPERTIES DISABLED TRUE)
        endif()
    endif()
    set_tests_properties(${name} PROPERTIES LABELS "${labels}" WORKING_DIRECTORY ${workdir} SKIP_RETURN_CODE 77)
    get_test_property(${name} ENVIRONMENT own)
    set(env ${QUORVEL_SANITIZER_ENV})
    if(own)
        list(APPEND env ${own})
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
endfunction()

# A test's name starts with its folder's: the path of the folder its tests/ sits in, a leading
# platform/ left out, "/" as "_" (driver/ui's tests are driver_ui_*, platform/core's core_*), so
# `ctest -R '^driver_ui_'` runs one folder's tests; the top folder's are the demos' (demo_*).
function(quorvel_check_test_name name)
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REGEX REPLACE "(^|/)tests(/.*)?$" "" folder "${folder}")
    string(REGEX REPLACE "^platform/" "" folder "${folder}")
    string(REPLACE "/" "_" prefix "${folder}_")
    if(prefix STREQUAL "_")
        set(prefix demo_)
    endif()
    string(FIND "${name}" "${prefix}" at)
    if(NOT at EQUAL 0)
        message(FATAL_ERROR "test ${name} in ${CMAKE_CURRENT_SOURCE_DIR} must be named ${prefix}...")
    endif()
endfunction()

# quorvel_test(NAME SOURCES a.cpp b.cpp LIBS lib... LABELS unit|gui|net|peer [ENV K=V...]
#              [WORKDIR dir] [PSIM])
# Tests labelled net or peer run inside tools/netns.sh, each in a namespace of its own;
# label one threads when it starts threads of ours (the thread checker runs those).
# A case that calls GTEST_SKIP makes the whole test show as skipped (platform/testing's main).
# PSIM compiles psim's path into the binary (quorvel/testing/psim.h), so it also runs by
# itself: tools/netns.sh build/dev/<folder>/<test> --gtest_filter=...; and gives the names
# of psim's events (quorvel/sim/events.h).
function(quorvel_test name)
    quorvel_check_test_name(${name})
    cmake_parse_arguments(T "PSIM" "WORKDIR" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} quorvel_testing_flags)
    if(QUORVEL_TEST_PCH)
        target_precompile_headers(${name} REUSE_FROM quorvel_test_pch)
    endif()
    if(T_PSIM)
        target_compile_definitions(${name} PRIVATE QUORVEL_PSIM="$<TARGET_FILE:psim>")
        target_link_libraries(${name} PRIVATE quorvel::sim_events)
        add_dependencies(${name} psim)
    endif()
    set(cmd $<TARGET_FILE:${name}>)
    if("net" IN_LIST T_LABELS OR "peer" IN_LIST T_LABELS)
        set(cmd ${QUORVEL_NETNS} $<TARGET_FILE:${name}>)
    endif()
    add_test(NAME ${name} COMMAND ${cmd})
    if(NOT T_WORKDIR)
        set(T_WORKDIR ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    # The folders the test's ENV names stay as given; the rest are its own (platform/testing).
    set(given)
    foreach(e IN LISTS T_ENV)
        if(e MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=")
            list(APPEND given ${CMAKE_MATCH_1})
        endif()
    endforeach()
    list(JOIN given "," given)
    set(env QT_QPA_PLATFORM=offscreen QUORVEL_TEST_ISOLATE=1 QUORVEL_TEST_GIVEN=${given} ${T_ENV})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
    quorvel_test_properties(${name} "${T_LABELS}" ${T_WORKDIR} ${name})
    if("threads" IN_LIST T_LABELS)
        quorvel_thread_targets(${name})
        if(T_PSIM)
            quorvel_thread_targets(psim)
        endif()
    endif()
endfunction()

# quorvel_test_again(NAME OF test [ARGS arg...] [LABELS ...] [ENV K=V...])
# One more run of a quorvel_test's binary in its folder, with its environment and labels (unless
# given), and arguments and variables of its own (a filter, another screen, another clock).
function(quorvel_test_again name)
    quorvel_check_test_name(${name})
    cmake_parse_arguments(T "" "OF" "ARGS;LABELS;ENV" ${ARGN})
    get_test_property(${T_OF} ENVIRONMENT env)
    get_test_property(${T_OF} WORKING_DIRECTORY workdir)
    if(NOT T_LABELS)
        get_test_property(${T_OF} LABELS T_LABELS)
    endif()
    set(cmd $<TARGET_FILE:${T_OF}> ${T_ARGS})
    if("net" IN_LIST T_LABELS OR "peer" IN_LIST T_LABELS)
        set(cmd ${QUORVEL_NETNS} ${cmd})
    endif()
    add_test(NAME ${name} COMMAND ${cmd})
    list(APPEND env ${T_ENV})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}")
    quorvel_test_properties(${name} "${T_LABELS}" ${workdir} ${T_OF})
    if("threads" IN_LIST T_LABELS)
        quorvel_thread_targets(${T_OF})
    endif()
endfunction()

# quorvel_script_test(NAME COMMAND cmd... LABELS ... [ENV ...] [TARGETS tgt...] [WORKDIR dir]
#                     [TIMEOUT s] [OWN_NAMESPACE])
# A test that is a command (a shell script, a host run, a test binary with a filter of its
# own); net/peer ones run in the namespace, unless the command makes its own (OWN_NAMESPACE:
# tools/demo.sh). TARGETS names what a threads-labelled script runs beyond its
# $<TARGET_FILE:...> arguments. A script that cannot check here exits 77 (skipped).
function(quorvel_script_test name)
    quorvel_check_test_name(${name})
    cmake_parse_arguments(T "OWN_NAMESPACE" "WORKDIR;TIMEOUT" "COMMAND;LABELS;ENV;TARGETS" ${ARGN})
    string(REGEX MATCHALL "\\$<TARGET_FILE:[A-Za-z0-9_]+>" run "${T_COMMAND}")
    list(TRANSFORM run REPLACE "\\$<TARGET_FILE:([A-Za-z0-9_]+)>" "\\1")
    if("threads" IN_LIST T_LABELS)
        quorvel_thread_targets(${T_TARGETS} ${run})
    endif()
    set(cmd ${T_COMMAND})
    if(("net" IN_LIST T_LABELS OR "peer" IN_LIST T_LABELS) AND NOT T_OWN_NAMESPACE)
        set(cmd ${QUORVEL_NETNS} ${T_COMMAND})
    endif()
    add_test(NAME ${name} COMMAND ${cmd})
    if(NOT T_WORKDIR)
        set(T_WORKDIR ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${T_ENV}")
    if(T_TIMEOUT)
        set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT})
    endif()
    quorvel_test_properties(${name} "${T_LABELS}" ${T_WORKDIR} ${T_TARGETS} ${run})
endfunction()

# quorvel_fuzz(NAME SOURCES f.cpp LIBS lib... CORPUS dir)
# Built only in the asan tree; ctest runs each for a short bounded time from its corpus.
set(QUORVEL_FUZZ_SECONDS 10 CACHE STRING "Seconds per fuzz target under ctest")
set_property(GLOBAL PROPERTY QUORVEL_FUZZ_TARGETS "")
function(quorvel_fuzz name)
    quorvel_check_test_name(${name})
    if(NOT QUORVEL_FUZZ)
        return()
    endif()
    cmake_parse_arguments(F "" "CORPUS" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${F_SOURCES})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${F_LIBS})
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
    add_test(NAME ${name}
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
                bash -c "mkdir -p '${work}' && exec \"$0\" -max_total_time=${QUORVEL_FUZZ_SECONDS} -timeout=10 -rss_limit_mb=2048 '${work}' '${F_CORPUS}'"
                $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES LABELS fuzz)
    set_property(GLOBAL APPEND PROPERTY QUORVEL_FUZZ_TARGETS ${name})
endfunction()

function(quorvel_finish_fuzz)
    get_property(targets GLOBAL PROPERTY QUORVEL_FUZZ_TARGETS)
    add_custom_target(fuzz_all)
    if(targets)
        add_dependencies(fuzz_all ${targets})
    endif()
    get_property(plain GLOBAL PROPERTY QUORVEL_NOSAN_TARGETS)
    add_custom_target(nosan_all)
    if(plain)
        list(REMOVE_DUPLICATES plain)
        add_dependencies(nosan_all ${plain})
    endif()
    get_property(threaded GLOBAL PROPERTY QUORVEL_THREAD_TARGETS)
    add_custom_target(threads_all)
    if(threaded)
        list(REMOVE_DUPLICATES threaded)
        add_dependencies(threads_all ${threaded})
    endif()
endfunction()

# quorvel_add_resources(TARGET RESFILE)
# Puts a packed resource file (qres pack) into a shared library's .winres section after every link,
# where EngFindResource finds it; the library is linked again when the file changes.
function(quorvel_add_resources target resfile)
    set(objcopy ${CMAKE_OBJCOPY})
    if(NOT objcopy)
        set(objcopy objcopy)
    endif()
    add_dependencies(${target} qres)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${resfile})
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${QUORVEL_RUN_TOOL} $<TARGET_FILE:qres> add-section --objcopy ${objcopy} $<TARGET_FILE:${target}> ${resfile}
        VERBATIM)
endfunction()

# Copies data files beside the targets that look for them there. Targets of one
# folder share that folder and link side by side: each copies to a name of its
# own and renames it into place, so two copies of one file never meet.
function(quorvel_copy_data target)
    foreach(f IN LISTS ARGN)
        get_filename_component(n ${f} NAME)
        set(to $<TARGET_FILE_DIR:${target}>/${n})
        add_custom_command(TARGET ${target} POST_BUILD
            COMMAND ${CMAKE_COMMAND} -E copy ${f} ${to}.${target}.tmp
            COMMAND ${CMAKE_COMMAND} -E rename ${to}.${target}.tmp ${to})
        # A changed data file relinks the target, so the copy beside it follows.
        set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${f})
    endforeach()
endfunction()
