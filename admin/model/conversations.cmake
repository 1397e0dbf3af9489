# The device conversations and the device-list file.
find_package(Qt6 REQUIRED COMPONENTS Core)
add_library(quorvel_admin_conv STATIC
    src/telvar_doc.cpp
    src/tftp_file.cpp
    src/tftp_socket.cpp
    src/searcher.cpp
    src/snmp_status_fetcher.cpp
    src/snmp_sender.cpp
    src/datagram.cpp
    src/setup_new_server.cpp)
add_library(quorvel::admin_conv ALIAS quorvel_admin_conv)
target_include_directories(quorvel_admin_conv PUBLIC include)
target_link_libraries(quorvel_admin_conv PUBLIC quorvel::admin_model PRIVATE quorvel_warnings)

quorvel_test(admin_psl SOURCES tests/psl_test.cpp LIBS quorvel::admin_conv LABELS unit)
quorvel_fuzz(admin_psl_fuzz
    SOURCES tests/psl_fuzz.cpp
    LIBS quorvel::admin_conv
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/tests/corpus/psl)

quorvel_test(admin_tftp SOURCES tests/tftp_test.cpp LIBS quorvel::admin_conv Qt6::Core LABELS unit)
if(TARGET psim)
    quorvel_test(admin_tftp_push SOURCES tests/tftp_push_test.cpp LIBS quorvel::admin_conv Qt6::Core
        LABELS peer ENV PSIM=$<TARGET_FILE:psim>)
endif()
quorvel_fuzz(admin_tftp_fuzz
    SOURCES tests/tftp_fuzz.cpp
    LIBS quorvel::admin_conv
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/tests/corpus/tftp)
quorvel_fuzz(admin_tftp_load_fuzz
    SOURCES tests/tftp_load_fuzz.cpp
    LIBS quorvel::admin_conv
    CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/tests/corpus/tftp_load)
if(TARGET psim)
    quorvel_test(admin_search SOURCES tests/search_test.cpp LIBS quorvel::admin_conv Qt6::Core
        LABELS net ENV PSIM=$<TARGET_FILE:psim>)
endif()
if(TARGET psim)
    quorvel_test(admin_statuspoll SOURCES tests/statuspoll_test.cpp LIBS quorvel::admin_conv Qt6::Core
        LABELS net ENV PSIM=$<TARGET_FILE:psim>)
endif()
quorvel_test(admin_snmpd_search_statuspoll SOURCES tests/snmpd_peer_test.cpp LIBS quorvel::admin_conv Qt6::Core
    LABELS peer)
if(TARGET psim)
    quorvel_test(admin_sender SOURCES tests/sender_test.cpp LIBS quorvel::admin_conv Qt6::Core
        LABELS net ENV PSIM=$<TARGET_FILE:psim>)
    quorvel_copy_data(admin_sender ${QUORVEL_ADMIN_STRINGS})
endif()
if(TARGET psim)
    quorvel_test(admin_setup SOURCES tests/setup_test.cpp LIBS quorvel::admin_conv Qt6::Core
        LABELS net ENV PSIM=$<TARGET_FILE:psim>)
endif()
