# The configuration progress dialog and the password prompt.
add_library(quorvel_admin_config STATIC config/configuring_dialog.cpp)
add_library(quorvel::admin_config ALIAS quorvel_admin_config)
target_include_directories(quorvel_admin_config PUBLIC config/include)
target_link_libraries(quorvel_admin_config PUBLIC quorvel::admin_model quorvel::ui Qt6::Widgets PRIVATE quorvel_warnings)

# fontconfig keeps its allocations for the life of the process.
set(QUORVEL_CONFIG_LSAN LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/../model/tests/lsan.supp)
quorvel_test(admin_config_gui SOURCES config/tests/config_dialogs_test.cpp LIBS quorvel::admin_config
    LABELS gui ENV QUORVEL_TIME_SCALE=0.01 ${QUORVEL_CONFIG_LSAN})
quorvel_copy_data(admin_config_gui ${QUORVEL_ADMIN_STRINGS})
if(TARGET psim AND TARGET quorvel_admin_snmpconf)
    quorvel_test(admin_config_psim SOURCES config/tests/config_psim_test.cpp
        LIBS quorvel::admin_config quorvel::admin_snmpconf LABELS net ENV PSIM=$<TARGET_FILE:psim> ${QUORVEL_CONFIG_LSAN})
    quorvel_copy_data(admin_config_psim ${QUORVEL_ADMIN_STRINGS})
    target_include_directories(admin_config_psim PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../model/tests)
endif()
