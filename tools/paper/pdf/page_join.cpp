#include "paper/pdf/page_join.hpp"

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string_view>
#include <utility>

namespace clacker::paper {
namespace {

constexpr int kCatalog = 1;
constexpr int kRoot = 2;  // the page tree's root, rewritten by every section
constexpr int kInfo = 3;
constexpr int kFirstFree = 4;

// The drawing library gives every page a transparency group, though nothing on it is
// transparent; a printing system rasterizes a page that has one (its text becomes a picture), so
// a page here has none.
bool left_out_of_page(std::string_view key) {
  return key == "/Parent" || key == "/Group";
}

std::string reference(int number) {
  return std::to_string(number) + " 0 R";
}

std::string references(std::span<const int> numbers) {
  std::string list;
  for (const int number : numbers) list += reference(number) + " ";
  return list;
}

// An object of a page's document in the joined document's numbering: its references go to the
// numbers given; a stream's length is written out directly.
class Renumbered {
 public:
  explicit Renumbered(const std::map<QPDFObjGen, int>& numbers) : numbers_(numbers) {}

  std::string body(QPDFObjectHandle object, const std::string& parent) {
    std::string out;
    if (object.isStream()) {
      const std::shared_ptr<Buffer> data = object.getRawStreamData();
      dictionary(out, object.getDict(), [](std::string_view key) { return key == "/Length"; });
      out.insert(out.size() - 2, "/Length " + std::to_string(data->getSize()));
      out += "\nstream\n";
      out.append(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
      out += "\nendstream";
    } else if (object.isPageObject()) {
      dictionary(out, object, left_out_of_page);
      out.insert(out.size() - 2, "/Parent " + parent);
    } else {
      value(out, object, true);
    }
    return out;
  }

 private:
  void value(std::string& out, QPDFObjectHandle object, bool top) {
    if (!top && object.isIndirect()) {
      out += reference(numbers_.at(object.getObjGen()));
    } else if (object.isArray()) {
      out += "[";
      for (QPDFObjectHandle item : object.aitems()) {
        value(out, item, false);
        out += " ";
      }
      out += "]";
    } else if (object.isDictionary()) {
      dictionary(out, object, [](std::string_view) { return false; });
    } else {
      out += object.unparseResolved();
    }
  }

  void dictionary(std::string& out, QPDFObjectHandle object, bool (*left_out)(std::string_view)) {
    out += "<<";
    for (auto [key, item] : object.ditems()) {
      if (left_out(key) || item.isNull()) continue;
      out += QPDFObjectHandle::newName(key).unparse() + " ";
      value(out, item, false);
      out += " ";
    }
    out += ">>";
  }

  const std::map<QPDFObjGen, int>& numbers_;
};

// Every indirect object that the page needs, in a first-seen order, leaving out its parent, its
// group and the streams' lengths (written directly).
void gather(QPDFObjectHandle object, std::vector<QPDFObjectHandle>& found,
            std::map<QPDFObjGen, int>& numbers, int& next_number) {
  if (object.isIndirect()) {
    if (numbers.contains(object.getObjGen())) return;
    numbers.emplace(object.getObjGen(), next_number++);
    found.push_back(object);
  }
  if (object.isStream()) {
    for (auto [key, item] : object.getDict().ditems()) {
      if (key != "/Length") gather(item, found, numbers, next_number);
    }
  } else if (object.isArray()) {
    for (QPDFObjectHandle item : object.aitems()) gather(item, found, numbers, next_number);
  } else if (object.isDictionary()) {
    const bool page = object.isPageObject();
    for (auto [key, item] : object.ditems()) {
      if (!(page && left_out_of_page(key))) gather(item, found, numbers, next_number);
    }
  }
}

}  // namespace

struct PageJoin::Section {
  std::uint64_t base = 0;  // where its first byte goes in the file
  std::string bytes;
  std::vector<std::pair<int, std::uint64_t>> offsets;  // by object number, in the file
  int next_number = 0;
  std::vector<int> group_numbers;
  std::uint64_t xref_at = 0;

  void object(int number, const std::string& body) {
    offsets.emplace_back(number, base + bytes.size());
    bytes += std::to_string(number) + " 0 obj\n" + body + "\nendobj\n";
  }

  int group_of(std::size_t page_index) {
    const std::size_t group = page_index / kPagesPerGroup;
    while (group_numbers.size() <= group) group_numbers.push_back(next_number++);
    return group_numbers[group];
  }

  // Writes the page of a one-page PDF as the document's page page_index; returns its number.
  int add_page(const std::string& pdf, std::size_t page_index) {
    QPDF document;
    document.setSuppressWarnings(true);
    document.processMemoryFile("page", pdf.data(), pdf.size());
    const QPDFObjectHandle page = document.getAllPages().at(0);
    const int parent = group_of(page_index);
    std::vector<QPDFObjectHandle> found;
    std::map<QPDFObjGen, int> numbers;
    gather(page, found, numbers, next_number);
    Renumbered renumbered(numbers);
    for (const QPDFObjectHandle& object : found) {
      this->object(numbers.at(object.getObjGen()), renumbered.body(object, reference(parent)));
    }
    return numbers.at(page.getObjGen());
  }
};

PageJoin::PageJoin(std::string title, std::string paper)
    : title_(std::move(title)), paper_(std::move(paper)) {}

std::string PageJoin::finish(Section& section, std::span<const int> added) const {
  // The groups that gained a page, and the root. Of the frozen pages only those in the first of
  // these groups are read: a version copies no list of every page.
  const std::size_t first_new = page_numbers_.size();
  const std::size_t total = first_new + added.size();
  for (std::size_t group = first_new / kPagesPerGroup;
       !added.empty() && group * kPagesPerGroup < total; ++group) {
    const std::size_t first = group * kPagesPerGroup;
    const std::size_t end = std::min(total, first + kPagesPerGroup);
    std::string kids;
    if (first < first_new) kids = references(std::span(page_numbers_).subspan(first));
    const std::size_t from = std::max(first, first_new) - first_new;
    kids += references(added.subspan(from, end - first_new - from));
    section.object(section.group_of(first), "<< /Type /Pages /Parent " + reference(kRoot) +
                                                " /Kids [" + kids + "] /Count " +
                                                std::to_string(end - first) + " >>");
  }
  const std::size_t groups = (total + kPagesPerGroup - 1) / kPagesPerGroup;
  section.object(kRoot, "<< /Type /Pages /Kids [" +
                            references(std::span(section.group_numbers).first(groups)) +
                            "] /Count " + std::to_string(total) + " >>");

  section.xref_at = section.base + section.bytes.size();
  std::sort(section.offsets.begin(), section.offsets.end());
  std::string& out = section.bytes;
  out += "xref\n";
  char entry[32];
  for (std::size_t i = 0; i < section.offsets.size();) {
    std::size_t end = i + 1;
    while (end < section.offsets.size() &&
           section.offsets[end].first == section.offsets[end - 1].first + 1) {
      ++end;
    }
    const bool opening = section.base == 0 && i == 0;
    const int first = section.offsets[i].first - (opening ? 1 : 0);
    out += std::to_string(first) + " " + std::to_string(end - i + (opening ? 1 : 0)) + "\n";
    if (opening) out += "0000000000 65535 f\r\n";
    for (; i < end; ++i) {
      std::snprintf(entry, sizeof entry, "%010llu 00000 n\r\n",
                    static_cast<unsigned long long>(section.offsets[i].second));
      out += entry;
    }
  }
  out += "trailer\n<< /Size " + std::to_string(section.next_number) + " /Root " +
         reference(kCatalog) + " /Info " + reference(kInfo);
  if (section.base > 0) out += " /Prev " + std::to_string(frozen_xref_);
  out += " >>\nstartxref\n" + std::to_string(section.xref_at) + "\n%%EOF\n";
  return std::move(section.bytes);
}

std::string PageJoin::freeze(std::span<const std::string> page_pdfs) {
  if (page_pdfs.empty()) return {};
  Section section;
  std::vector<int> added;
  std::string bytes = write(section, page_pdfs, added);
  // First the one step that may run out of memory, which then leaves the numbers as they were.
  page_numbers_.insert(page_numbers_.end(), added.begin(), added.end());
  frozen_size_ += bytes.size();
  frozen_xref_ = section.xref_at;
  next_number_ = section.next_number;
  group_numbers_ = std::move(section.group_numbers);
  return bytes;
}

// The section that adds these pages after the frozen ones, their numbers in added; changes
// nothing.
std::string PageJoin::write(Section& section, std::span<const std::string> page_pdfs,
                            std::vector<int>& added) const {
  section = {frozen_size_, {}, {}, next_number_, group_numbers_, 0};
  if (section.base == 0) {
    section.bytes = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    // A viewer that prints it takes paper of the page's size and does not scale the page.
    section.object(kCatalog, "<< /Type /Catalog /Pages " + reference(kRoot) +
                                 " /ViewerPreferences << /PrintScaling /None /PickTrayByPDFSize "
                                 "true >> >>");
    section.object(kInfo, "<< /Title " + QPDFObjectHandle::newUnicodeString(title_).unparse() +
                              " /Creator (clacker-paper) /Paper " +
                              QPDFObjectHandle::newUnicodeString(paper_).unparse() + " >>");
    section.next_number = kFirstFree;
  }
  for (const std::string& pdf : page_pdfs) {
    added.push_back(section.add_page(pdf, page_numbers_.size() + added.size()));
  }
  return finish(section, added);
}

std::string single_page_document(const std::string& page_pdf, std::string title,
                                 std::string paper) {
  PageJoin join(std::move(title), std::move(paper));
  return join.freeze(std::span(&page_pdf, 1));
}

std::string PageJoin::tail(const std::string* current) const {
  if (current == nullptr) return {};
  // What freezing it would write, without keeping it.
  Section section;
  std::vector<int> added;
  return write(section, std::span(current, 1), added);
}

}  // namespace clacker::paper
