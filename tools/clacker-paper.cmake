# The virtual printer: a pseudo-terminal whose bytes are appended to a file and drawn as a PDF.
# The page model is pure; the PDF writer holds the drawing libraries.
pkg_check_modules(CAIRO REQUIRED IMPORTED_TARGET cairo cairo-pdf cairo-ft)
pkg_check_modules(FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)

add_library(paper_model STATIC ${CMAKE_CURRENT_LIST_DIR}/paper/page_model.cpp)
target_include_directories(paper_model PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(paper_model PUBLIC charset)

add_library(paper_pdf STATIC ${CMAKE_CURRENT_LIST_DIR}/paper/pdf_writer.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/paper/live_pdf.cpp)
target_link_libraries(paper_pdf PUBLIC paper_model PRIVATE platform_io PkgConfig::CAIRO
                                                             PkgConfig::FONTCONFIG)

add_executable(clacker-paper ${CMAKE_CURRENT_LIST_DIR}/clacker-paper.cpp)
target_link_libraries(clacker-paper PRIVATE paper_pdf platform_io)
set_target_properties(clacker-paper PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
