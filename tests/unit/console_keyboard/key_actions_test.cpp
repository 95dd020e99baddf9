/*
 * Checks the two steps from a key event to an edit: decode_key sorts a character and scan pair
 * into a kind and code, and character_action says what a decoded character does to the line. Both
 * are called directly with fixed values, so no screen or keyboard is needed.
 */
#include "console/key_actions.hpp"

#include <gtest/gtest.h>

namespace clacker::console {
namespace {

TEST(DecodeKey, FollowsTheFirstRuleThatApplies) {
  struct Case {
    KeyEvent event;
    DecodedKey decoded;
  };
  // Characters 0, 0xE0 and 0xF0 hand the decision to the scan code, so {0xE0, 0x47} is extended
  // 0x47 while {0xE0, 0x00} is nothing. A scan of 0xE0 has no such effect: {0x0D, 0xE0} stays
  // character 13.
  const Case cases[] = {
      {{0x00, 0x00}, {KeyKind::break_code, 0}},
      {{0x00, 0x3B}, {KeyKind::extended, 0x3B}},  // F1
      {{0xE0, 0x47}, {KeyKind::extended, 0x47}},  // the separate Home key
      {{0xF0, 0x4B}, {KeyKind::extended, 0x4B}},
      {{0xE0, 0x00}, {KeyKind::nothing, 0}},      // 224 typed on the numeric keypad
      {{0xF0, 0x00}, {KeyKind::nothing, 0}},      // 240 likewise
      {{0xFD, 0x00}, {KeyKind::nothing, 0}},      // 253 is never typed
      {{0x0D, 0xE0}, {KeyKind::character, 13}},   // keypad Enter
      {{0x2F, 0xE0}, {KeyKind::character, '/'}},  // keypad /
      {{0x03, 0x2E}, {KeyKind::character, 3}},    // Ctrl+C is a character
      {{0xFE, 0x00}, {KeyKind::character, 254}},
      {{0x00, 0x98}, {KeyKind::nothing, 0}},      // Alt+Up
      {{0x00, 0x01}, {KeyKind::nothing, 0}},      // Alt+Esc
      {{0x00, 0x54}, {KeyKind::extended, 0x54}},  // Shift+F1
      {{0x00, 0x71}, {KeyKind::extended, 0x71}},  // Alt+F10
      {{0x00, 0x8C}, {KeyKind::extended, 0x8C}},  // Alt+F12
      {{0x00, 0x8D}, {KeyKind::nothing, 0}},      // Ctrl+Up
      {{0x00, 0x1A}, {KeyKind::nothing, 0}},      // Alt+[
      {{0x00, 0x1E}, {KeyKind::extended, 0x1E}},  // Alt+A
      {{0x00, 0x83}, {KeyKind::extended, 0x83}},  // Alt+=
  };
  for (const Case& c : cases) {
    const DecodedKey got = decode_key(c.event);
    // The bytes are cast to int because a stream would print them as characters.
    EXPECT_EQ(got, c.decoded) << "event " << int(c.event.character) << "/" << int(c.event.scan)
                              << " gave kind " << int(got.kind) << " code " << int(got.code);
  }
}

TEST(KeyActions, ControlCharactersActAndTheRestAreTyped) {
  EXPECT_EQ(character_action(13), EditAction::accept);
  EXPECT_EQ(character_action(3), EditAction::break_line);
  EXPECT_EQ(character_action(20), EditAction::key_line_toggle);
  EXPECT_EQ(character_action(10), EditAction::no_action);
  // 224 is typed here although decode_key treats it as a lead byte when it comes in an event.
  for (const int typed : {1, 4, 15, 16, 17, 19, 22, 26, 32, 127, 224, 255}) {
    EXPECT_EQ(character_action(static_cast<std::uint8_t>(typed)), EditAction::type) << typed;
  }
  for (const int bell : {7, 12, 30, 31}) {
    EXPECT_EQ(character_action(static_cast<std::uint8_t>(bell)), EditAction::bell) << bell;
  }
  // No value at all, which differs from the no_action that 10 gives.
  EXPECT_EQ(character_action(253), std::nullopt);
}

}  // namespace
}  // namespace clacker::console
