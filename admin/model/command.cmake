# The command protocol over SPX: the codec of the print-server model and its conversation.
add_library(quorvel_admin_command STATIC
    src/command_print_server.cpp)
add_library(quorvel::admin_command ALIAS quorvel_admin_command)
target_include_directories(quorvel_admin_command PUBLIC include)
target_link_libraries(quorvel_admin_command PUBLIC quorvel::admin_model PRIVATE quorvel_warnings)

quorvel_test(admin_cmd_codec SOURCES tests/cmd_codec_test.cpp LIBS quorvel::admin_command LABELS unit)
quorvel_fuzz(admin_cmd_fuzz
    SOURCES tests/cmd_fuzz.cpp
    LIBS quorvel::admin_command
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/tests/corpus/cmd)
