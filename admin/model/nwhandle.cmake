# The NetWare server handle: part of the model, tested over the NetWare client's world file.
target_sources(quorvel_admin_model PRIVATE ${CMAKE_CURRENT_LIST_DIR}/src/nw_server_handle.cpp)

quorvel_test(netware_server_handle
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/nw_server_handle_test.cpp
    LIBS quorvel::admin_model quorvel::netware
    LABELS unit
    ENV QUORVEL_NETWARE_TESTS=${CMAKE_CURRENT_LIST_DIR}/../../platform/netware/tests)
