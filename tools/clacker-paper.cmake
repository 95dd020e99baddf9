# The virtual printer: a pseudo-terminal whose bytes are appended to a file and drawn as a PDF.
# The page model is pure; the page drawer holds the drawing libraries, the page join qpdf; the
# tool's pieces (its options, its paper file and its pseudo-terminal) are a library of their own,
# to test alone.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-pdf cairo-ft)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
pkg_check_modules(QPDF REQUIRED IMPORTED_TARGET libqpdf)
# libpaper (libpaper-dev) has no pkg-config file.
find_path(PAPER_INCLUDE_DIR paper.h REQUIRED)
find_library(PAPER_LIBRARY paper REQUIRED)

add_library(paper_model STATIC ${CMAKE_CURRENT_LIST_DIR}/paper/model/page_model.cpp)
target_include_directories(paper_model PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(paper_model PUBLIC charset)

# The one way bytes go from the program's loop to a thread of its own (the PDF, the printing).
add_library(paper_handover STATIC ${CMAKE_CURRENT_LIST_DIR}/paper/handover/byte_hand_over.cpp)
target_include_directories(paper_handover PUBLIC ${CMAKE_CURRENT_LIST_DIR})

add_library(paper_pdf STATIC ${CMAKE_CURRENT_LIST_DIR}/paper/pdf/media.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/paper/pdf/system_paper.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/paper/pdf/page_drawer.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/paper/pdf/page_join.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/paper/pdf/pdf_writer.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/paper/pdf/live_pdf.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/paper/pdf/leftovers.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/paper/pdf/paper_so_far.cpp)
target_link_libraries(paper_pdf PUBLIC paper_model paper_handover PRIVATE platform_io PkgConfig::CAIRO
                                                             PkgConfig::FONTCONFIG PkgConfig::QPDF
                                                             ${PAPER_LIBRARY})
target_include_directories(paper_pdf PRIVATE ${PAPER_INCLUDE_DIR})
# qpdf's headers ask which smart pointer its callers use: the standard one.
target_compile_definitions(paper_pdf PRIVATE POINTERHOLDER_TRANSITION=4)

add_library(paper_tool STATIC ${CMAKE_CURRENT_LIST_DIR}/paper/feed/options.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/paper/feed/paper_file.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/paper/feed/paper_runs.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/paper/feed/printer_pty.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/paper/feed/own_files.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/paper/feed/paper_lock.cpp)
target_link_libraries(paper_tool PUBLIC paper_pdf platform_io)

add_executable(clacker-paper ${CMAKE_CURRENT_LIST_DIR}/clacker-paper.cpp)
target_link_libraries(clacker-paper PRIVATE paper_tool paper_pdf platform_io)
set_target_properties(clacker-paper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})

# Printing page by page: which pages are complete and the queue of their jobs are pure; the
# printing system's side (libcups) stands apart, behind the destination interface.
find_package(Cups REQUIRED)
add_library(paper_print STATIC ${CMAKE_CURRENT_LIST_DIR}/paper/print/completed_pages.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/paper/print/page_queue.cpp
                               ${CMAKE_CURRENT_LIST_DIR}/paper/print/live_printing.cpp)
target_link_libraries(paper_print PUBLIC paper_pdf)
add_library(paper_cups STATIC ${CMAKE_CURRENT_LIST_DIR}/paper/print/cups_destination.cpp
                              ${CMAKE_CURRENT_LIST_DIR}/paper/print/destination_media.cpp)
target_link_libraries(paper_cups PUBLIC paper_pdf PRIVATE Cups::Cups)
target_link_libraries(clacker-paper PRIVATE paper_print paper_cups)
