# Shared build rules: warnings, sanitizers, tests and fuzz targets.

find_package(Threads REQUIRED)
find_package(GTest REQUIRED)

# GCC shares one precompiled header among the tests (platform/testing); clang checks the
# command-line macros of each user against it, which the tests' path macros would break.
set(QUORVEL_TEST_PCH OFF)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(QUORVEL_TEST_PCH ON)
endif()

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
set(QUORVEL_TSAN_ENV)
if(QUORVEL_SANITIZE STREQUAL "thread")
    set(QUORVEL_TSAN_ENV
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

# quorvel_test(NAME SOURCES a.cpp b.cpp LIBS lib... LABELS unit|gui|net|peer [ENV K=V...]
#              [WORKDIR dir] [PSIM])
# Tests labelled net or peer run inside tools/netns.sh, each in a namespace of its own;
# label one threads when it starts threads of ours (the thread checker runs those).
# PSIM compiles psim's path into the binary (quorvel/testing/psim.h), so it also runs by
# itself: tools/netns.sh build/dev/<folder>/<test> --gtest_filter=...; and gives the names
# of psim's events (psim/events.h).
function(quorvel_test name)
    cmake_parse_arguments(T "PSIM" "WORKDIR" "SOURCES;LIBS;LABELS;ENV" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE ${T_LIBS} quorvel_test_flags GTest::gtest_main)
    if(QUORVEL_TEST_PCH)
        target_precompile_headers(${name} REUSE_FROM quorvel_test_pch)
    endif()
    if(T_PSIM)
        target_compile_definitions(${name} PRIVATE QUORVEL_PSIM="$<TARGET_FILE:psim>")
        target_link_libraries(${name} PRIVATE quorvel::psim_events)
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
    set(env QT_QPA_PLATFORM=offscreen QUORVEL_TEST_ISOLATE=1 QUORVEL_TEST_GIVEN=${given} ${QUORVEL_TSAN_ENV} ${T_ENV})
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}" ENVIRONMENT "${env}"
        WORKING_DIRECTORY ${T_WORKDIR})
    if("threads" IN_LIST T_LABELS)
        quorvel_thread_targets(${name})
        if(T_PSIM)
            quorvel_thread_targets(psim)
        endif()
    endif()
endfunction()

# quorvel_script_test(NAME COMMAND cmd... LABELS ... [ENV ...] [TARGETS tgt...])
# A test that is a command (a shell script, a host run); net/peer ones run in the namespace.
# TARGETS names what a threads-labelled script runs beyond its $<TARGET_FILE:...> arguments.
function(quorvel_script_test name)
    cmake_parse_arguments(T "" "WORKDIR" "COMMAND;LABELS;ENV;TARGETS" ${ARGN})
    if("threads" IN_LIST T_LABELS)
        string(REGEX MATCHALL "\\$<TARGET_FILE:[A-Za-z0-9_]+>" run "${T_COMMAND}")
        list(TRANSFORM run REPLACE "\\$<TARGET_FILE:([A-Za-z0-9_]+)>" "\\1")
        quorvel_thread_targets(${T_TARGETS} ${run})
    endif()
    set(cmd ${T_COMMAND})
    if("net" IN_LIST T_LABELS OR "peer" IN_LIST T_LABELS)
        set(cmd ${QUORVEL_NETNS} ${T_COMMAND})
    endif()
    add_test(NAME ${name} COMMAND ${cmd})
    if(NOT T_WORKDIR)
        set(T_WORKDIR ${CMAKE_CURRENT_BINARY_DIR})
    endif()
    set_tests_properties(${name} PROPERTIES LABELS "${T_LABELS}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${QUORVEL_TSAN_ENV};${T_ENV}" WORKING_DIRECTORY ${T_WORKDIR})
endfunction()

# quorvel_fuzz(NAME SOURCES f.cpp LIBS lib... CORPUS dir)
# Built only in the asan tree; ctest runs each for a short bounded time from its corpus.
set(QUORVEL_FUZZ_SECONDS 10 CACHE STRING "Seconds per fuzz target under ctest")
set_property(GLOBAL PROPERTY QUORVEL_FUZZ_TARGETS "")
function(quorvel_fuzz name)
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
    endforeach()
endfunction()
