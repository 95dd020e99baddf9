// What a printed page says, as the tests compare it: the text pdftotext reads off one page, what
// pdfinfo says of the whole PDF, and the numbered lines the tests type.
#pragma once

#include <filesystem>
#include <string>

namespace e2e {

// Page `page` of the PDF as text, with runs of spaces inside a line squeezed to one and the
// spaces that begin a line dropped, so that the layout's columns do not matter.
std::string page_text(const std::filesystem::path& pdf, int page = 1);

// pdfinfo's lines on the PDF, then its custom entries (the name of the paper among them).
std::string pdf_info(const std::filesystem::path& pdf);

// "line FROM\n" to "line TO\n".
std::string numbered_lines(int from, int to);

}  // namespace e2e
