add_library(platform_printer STATIC ${CMAKE_CURRENT_LIST_DIR}/printer_devices.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/printer_address.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/printer_charset.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/printer_failures.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/printer_diagnosis.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/printer_write.cpp
                                    ${CMAKE_CURRENT_LIST_DIR}/printer_claim.cpp)
target_link_libraries(platform_printer PUBLIC platform_io ports charset)
