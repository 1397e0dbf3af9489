# The search, set-up and new-address dialogs on the framework layer.
add_library(quorvel_admin_servers_ui STATIC
    servers/searching_dialog.cpp
    servers/setup_dialogs.cpp
    servers/new_address_dialogs.cpp)
add_library(quorvel::admin_servers_ui ALIAS quorvel_admin_servers_ui)
target_include_directories(quorvel_admin_servers_ui PUBLIC servers/include)
target_link_libraries(quorvel_admin_servers_ui
    PUBLIC quorvel::admin_conv quorvel::admin_dialogs quorvel::ui Qt6::Widgets
    PRIVATE quorvel_warnings)

set(_servers_lsan LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_SOURCE_DIR}/../model/tests/lsan.supp)
quorvel_test(admin_servers_newaddr_ui SOURCES servers/tests/newaddr_ui_test.cpp
    LIBS quorvel::admin_servers_ui LABELS gui ENV ${_servers_lsan})
if(TARGET psim)
    # Window timers run four times faster: a second of the search is 250 ms.
    quorvel_test(admin_servers_search_ui SOURCES servers/tests/search_ui_test.cpp
        LIBS quorvel::admin_servers_ui LABELS gui net
        ENV PSIM=$<TARGET_FILE:psim> QUORVEL_TIME_SCALE=0.25 ${_servers_lsan})
    quorvel_test(admin_servers_setup_ui SOURCES servers/tests/setup_ui_test.cpp
        LIBS quorvel::admin_servers_ui LABELS gui net
        ENV PSIM=$<TARGET_FILE:psim> QUORVEL_TIME_SCALE=0.25 ${_servers_lsan})
endif()
# The dialog tests share the conversation tests' fixture (psim, folders, event loop).
foreach(_t admin_servers_newaddr_ui admin_servers_search_ui admin_servers_setup_ui)
    if(TARGET ${_t})
        target_include_directories(${_t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../model/tests)
    endif()
endforeach()
