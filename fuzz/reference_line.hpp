// A reference model of line input's editing rules, written apart from the line editor and its key
// table: plain string operations, one branch per rule. Fuzz targets feed it the decoded keys that
// read_line takes and compare its text with what read_line returns, so that a wrong rule or a
// swapped key shows even though replaying the editor itself would agree with the editor.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "console/key_actions.hpp"

namespace clacker::fuzz {

// Turns each decoded key into a rule and applies it to a text, an insertion point, an insert mode
// and a group of typed characters that are not yet in the text. A typing rule only adds to the
// group; every other rule first puts the group into the text and then acts on the result. The
// group also goes in when it is full, when no key waits and when input ends. Call start() before
// each line, as nothing else resets this state. Until the group goes in, text() and point() leave
// it out and pending() gives its size.
class ReferenceLine {
 public:
  static constexpr std::size_t kMaxLength = 255;
  static constexpr std::size_t kGroupSize = 16;

  void start() { *this = ReferenceLine{}; }

  // No key waits: what was typed ahead goes into the text.
  void keys_ran_dry() { put_pending(); }

  // Redirected input has ended: to the end of the text, as end of line does.
  void input_ended() {
    // The group goes in while insert mode still holds; with the mode cleared first it would
    // overwrite text instead of shifting it. The end is taken last so that it counts the group.
    put_pending();
    insert_mode_ = false;
    point_ = text_.size();
  }

  void key(console::DecodedKey key) {
    const std::optional<Rule> rule = rule_of(key);
    if (!rule) return;  // decodes to nothing: dropped while waiting
    if (*rule == Rule::type) {
      // Tested before the push: a 17th character puts the first 16 into the text and starts a new
      // group of one.
      if (pending_.size() == kGroupSize) put_pending();
      pending_.push_back(static_cast<char>(key.code));
      return;
    }
    // The group goes in under the mode it was typed in, so this comes before the mode is cleared
    // or toggled.
    put_pending();
    switch (*rule) {
      case Rule::accept:
      case Rule::start_of_line:
      case Rule::end_of_line:
      case Rule::left:
      case Rule::right:
      case Rule::word_left:
      case Rule::word_right:
      case Rule::erase_to_end:
      case Rule::erase_line:
      case Rule::no_action:
      case Rule::breaking:
        insert_mode_ = false;
        break;
      // The other rules keep insert mode. The toggle has to be among them: cleared first, the mode
      // could only ever be turned on.
      default:
        break;
    }
    apply(*rule);
  }

  const std::string& text() const { return text_; }
  std::size_t point() const { return point_; }
  std::size_t pending() const { return pending_.size(); }
  bool insert_mode() const { return insert_mode_; }

 private:
  enum class Rule {
    type,
    accept,
    breaking,
    start_of_line,
    end_of_line,
    left,
    right,
    word_left,
    word_right,
    erase_to_end,
    erase_line,
    delete_here,
    delete_left,
    tab,
    insert_toggle,
    label_toggle,
    no_action,
    function_key,
    bell,
  };

  // No rule differs from a rule without effect: with no rule the group goes on waiting, while even
  // a bell puts it into the text.
  static std::optional<Rule> rule_of(console::DecodedKey key) {
    switch (key.kind) {
      case console::KeyKind::nothing:
        return std::nullopt;
      case console::KeyKind::break_code:
        return Rule::breaking;
      case console::KeyKind::character:
        return character_rule(key.code);
      case console::KeyKind::extended:
        return extended_rule(key.code);
    }
    return std::nullopt;
  }

  static std::optional<Rule> character_rule(std::uint8_t c) {
    switch (c) {
      case 13:
        return Rule::accept;
      case 8:
        return Rule::delete_left;
      case 9:
        return Rule::tab;
      case 27:
      case 21:
        return Rule::erase_line;
      case 2:
        return Rule::word_left;
      case 6:
        return Rule::word_right;
      case 5:
        return Rule::erase_to_end;
      case 11:
        return Rule::start_of_line;
      case 14:
        return Rule::end_of_line;
      case 28:
        return Rule::right;
      case 29:
        return Rule::left;
      case 18:
        return Rule::insert_toggle;
      case 20:
        return Rule::label_toggle;
      case 3:
        return Rule::breaking;
      case 10:
        return Rule::no_action;
      case 7:
      case 12:
      case 30:
      case 31:
        return Rule::bell;
      case 253:
        return std::nullopt;
      // Codes not listed are typed as they are, control codes such as 1 and 4 included.
      default:
        return Rule::type;
    }
  }

  static std::optional<Rule> extended_rule(std::uint8_t s) {
    const auto in = [s](int first, int last) { return s >= first && s <= last; };
    if (in(0x3B, 0x44) || in(0x85, 0x86)) return Rule::function_key;
    switch (s) {
      case 0x47:
        return Rule::start_of_line;
      case 0x4F:
        return Rule::end_of_line;
      case 0x4B:
        return Rule::left;
      case 0x4D:
        return Rule::right;
      case 0x73:
        return Rule::word_left;
      case 0x74:
        return Rule::word_right;
      case 0x75:
        return Rule::erase_to_end;
      case 0x52:
        return Rule::insert_toggle;
      case 0x53:
        return Rule::delete_here;
      case 0x48:
      case 0x50:
      case 0x77:
      case 0x76:
      case 0x49:
      case 0x51:
      case 0x84:
      case 0x0F:
      case 0x03:
      case 0x72:
        return Rule::bell;
      default:
        break;
    }
    if (in(0x10, 0x19) || in(0x1E, 0x26) || in(0x2C, 0x32) || in(0x78, 0x83) || in(0x87, 0x8C) ||
        in(0x54, 0x71)) {
      return Rule::bell;
    }
    return std::nullopt;
  }

  static bool word_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
  }

  void apply(Rule rule) {
    const std::size_t length = text_.size();
    switch (rule) {
      case Rule::left:
        if (point_ > 0) --point_;
        return;
      case Rule::right:
        if (point_ < length) {
          ++point_;
        } else {
          // The space joins the group that key() has just emptied, so the text and the point stay
          // as they are until the group goes in.
          pending_.push_back(' ');
        }
        return;
      case Rule::start_of_line:
        point_ = 0;
        return;
      case Rule::end_of_line:
      case Rule::breaking:
        point_ = length;
        return;
      // From 0 in "ab  cd" the first loop stops at 2 and the second at 4, the start of the next
      // word.
      case Rule::word_right:
        while (point_ < length && word_character(text_[point_])) ++point_;
        while (point_ < length && !word_character(text_[point_])) ++point_;
        return;
      case Rule::word_left:
        while (point_ > 0 && !word_character(text_[point_ - 1])) --point_;
        while (point_ > 0 && word_character(text_[point_ - 1])) --point_;
        return;
      case Rule::delete_here:
        if (point_ < length) text_.erase(point_, 1);
        return;
      case Rule::delete_left:
        if (point_ > 0) {
          // The point steps back first, then the character now under it goes. At column 0 the
          // branch below erases the first character instead.
          text_.erase(--point_, 1);
        } else if (length > 0) {
          text_.erase(0, 1);
        }
        return;
      case Rule::erase_to_end:
        text_.resize(point_);
        return;
      case Rule::erase_line:
        text_.clear();
        point_ = 0;
        return;
      case Rule::tab:
        // Fills up to the next multiple of 8: 5 spaces from point 3, 8 from point 8.
        insert_group(std::string(8 - point_ % 8, ' '));
        return;
      case Rule::insert_toggle:
        insert_mode_ = !insert_mode_;
        return;
      default:
        return;
    }
  }

  void put_pending() {
    if (pending_.empty()) return;
    const std::string group = pending_;
    // Cleared whether or not the group fits, so a refused group is lost rather than tried again.
    pending_.clear();
    insert_group(group);
  }

  // A group goes in whole or, when the text would pass its limit, not at all.
  void insert_group(const std::string& group) {
    const std::size_t length = text_.size();
    if (insert_mode_) {
      if (length + group.size() > kMaxLength) return;
      text_.insert(point_, group);
    } else {
      const std::size_t end = point_ + group.size();
      if (end > length && end > kMaxLength) return;
      // Overwriting past the end lengthens the text: with length 10, point 8 and a group of 4, two
      // characters are replaced and the length becomes 12.
      text_.replace(point_, std::min(group.size(), length - point_), group);
    }
    point_ += group.size();
  }

  std::string text_;
  // Stays within 0 to the text's length, which the erase, insert and replace calls rely on.
  std::size_t point_ = 0;
  std::string pending_;
  bool insert_mode_ = false;
};

}  // namespace clacker::fuzz
