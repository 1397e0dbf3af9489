# The legacy IPX status exchange and the NetWare firmware reload.
find_package(Qt6 REQUIRED COMPONENTS Core)
add_library(quorvel_admin_nwlegacy STATIC
    src/nw_status.cpp
    src/nw_load.cpp)
add_library(quorvel::admin_nwlegacy ALIAS quorvel_admin_nwlegacy)
target_include_directories(quorvel_admin_nwlegacy PUBLIC include)
target_link_libraries(quorvel_admin_nwlegacy PUBLIC quorvel::admin_model PRIVATE quorvel_warnings)

if(TARGET psim)
    quorvel_test(admin_nwstatus SOURCES tests/nwstatus_test.cpp LIBS quorvel::admin_nwlegacy Qt6::Core
        LABELS net ENV PSIM=$<TARGET_FILE:psim>)
    quorvel_test(admin_nwreload SOURCES tests/nwreload_test.cpp LIBS quorvel::admin_nwlegacy Qt6::Core
        LABELS net ENV PSIM=$<TARGET_FILE:psim>)
endif()
