/*
 * Runs pdftotext and pdfinfo through the shell, with the path quoted, and returns what they print.
 */
#include "harness/page_text.hpp"

#include "harness/files.hpp"

namespace e2e {

std::string page_text(const std::filesystem::path& pdf, int page) {
  const std::string number = std::to_string(page);
  const std::string text = command_output("pdftotext -layout -f " + number + " -l " + number + " " +
                                          shell_quoted(pdf.string()) + " -");
  std::string squeezed;
  for (const char c : text) {
    // A space stays only after a character that is neither a space nor a newline: "  a   b"
    // becomes "a b".
    if (c != ' ' || (!squeezed.empty() && squeezed.back() != ' ' && squeezed.back() != '\n')) {
      squeezed += c;
    }
  }
  return squeezed;
}

std::string pdf_info(const std::filesystem::path& pdf) {
  return command_output("pdfinfo " + shell_quoted(pdf.string())) +
         command_output("pdfinfo -custom " + shell_quoted(pdf.string()));
}

std::string numbered_lines(int from, int to) {
  std::string text;
  // Both ends count: 2 to 4 gives three lines, and from above to gives an empty text.
  for (int i = from; i <= to; ++i) text += "line " + std::to_string(i) + "\n";
  return text;
}

}  // namespace e2e
