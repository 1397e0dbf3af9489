# Widget-free logic of the new-address dialogs.
add_library(quorvel_admin_dialogs STATIC src/new_address.cpp)
add_library(quorvel::admin_dialogs ALIAS quorvel_admin_dialogs)
target_include_directories(quorvel_admin_dialogs PUBLIC include)
target_link_libraries(quorvel_admin_dialogs PUBLIC quorvel::admin_model PRIVATE quorvel_warnings)

quorvel_test(admin_newaddr SOURCES tests/newaddr_test.cpp LIBS quorvel::admin_dialogs LABELS unit)
