# The SNMP configuration conversation.
find_package(Qt6 REQUIRED COMPONENTS Core)
add_library(quorvel_admin_snmpconf STATIC src/snmp_configurator.cpp)
add_library(quorvel::admin_snmpconf ALIAS quorvel_admin_snmpconf)
target_include_directories(quorvel_admin_snmpconf PUBLIC include)
target_link_libraries(quorvel_admin_snmpconf PUBLIC quorvel::admin_conv PRIVATE quorvel_warnings)

if(TARGET psim)
    # The silent-device case runs on its own under a fast clock; the rest at real time.
    quorvel_test(admin_snmpconf SOURCES tests/snmpconf_test.cpp LIBS quorvel::admin_snmpconf Qt6::Core
        LABELS net ENV PSIM=$<TARGET_FILE:psim> GTEST_FILTER=-*Silent*)
    quorvel_copy_data(admin_snmpconf ${QUORVEL_ADMIN_STRINGS})
    add_test(NAME admin_snmpconf_silent COMMAND ${QUORVEL_NETNS} $<TARGET_FILE:admin_snmpconf>)
    set_tests_properties(admin_snmpconf_silent PROPERTIES LABELS net
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;PSIM=$<TARGET_FILE:psim>;GTEST_FILTER=*Silent*;QUORVEL_TIME_SCALE=0.01"
        WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endif()
quorvel_test(admin_snmpconf_snmpd SOURCES tests/snmpconf_peer_test.cpp LIBS quorvel::admin_snmpconf Qt6::Core
    LABELS peer)
