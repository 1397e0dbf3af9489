# The command protocol over SPX: the codec of the print-server model and its conversation.
find_package(Qt6 REQUIRED COMPONENTS Core)
add_library(quorvel_admin_command STATIC
    src/command_print_server.cpp
    src/command_configurator.cpp)
add_library(quorvel::admin_command ALIAS quorvel_admin_command)
target_include_directories(quorvel_admin_command PUBLIC include)
target_link_libraries(quorvel_admin_command PUBLIC quorvel::admin_model Qt6::Core PRIVATE quorvel_warnings)

quorvel_test(admin_cmd_codec SOURCES tests/cmd_codec_test.cpp LIBS quorvel::admin_command LABELS unit)
quorvel_test(admin_cmdconf_socket SOURCES tests/cmd_socket_test.cpp LIBS quorvel::admin_command Qt6::Core
    LABELS net)
quorvel_fuzz(admin_cmd_fuzz
    SOURCES tests/cmd_fuzz.cpp
    LIBS quorvel::admin_command
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/tests/corpus/cmd)

# Needs psim's SPX command server.
if(TARGET psim AND EXISTS ${CMAKE_SOURCE_DIR}/sim/src/command_server.cpp)
    quorvel_test(admin_cmdconf SOURCES tests/cmd_conf_test.cpp LIBS quorvel::admin_command Qt6::Core
        LABELS net ENV PSIM=$<TARGET_FILE:psim>)
    quorvel_copy_data(admin_cmdconf ${QUORVEL_ADMIN_STRINGS})
    # The silent server's case runs on a fast clock, in a process of its own.
    set_property(TEST admin_cmdconf APPEND PROPERTY ENVIRONMENT GTEST_FILTER=-*Silent*)
    add_test(NAME admin_cmdconf_silent COMMAND ${QUORVEL_NETNS} $<TARGET_FILE:admin_cmdconf>)
    set_tests_properties(admin_cmdconf_silent PROPERTIES LABELS net WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PSIM=$<TARGET_FILE:psim>;QUORVEL_TIME_SCALE=0.01;GTEST_FILTER=*Silent*")
endif()
