#pragma once
// The walk of a message base that em_collect makes, shared by the fuzz
// targets of the base readers: every message newest first, its dates and
// its text, with the promises of the reader checked on the way.

#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/msgbase/message_area.h"

namespace area_walk {

// The readers' own message types keep these behind accessors, AreaMessage
// in fields.
template <typename Message>
std::uint32_t number_of(const Message& m) {
  if constexpr (requires { m.number(); })
    return m.number();
  else
    return m.number;
}

template <typename Message>
std::uint32_t text_length_of(const Message& m) {
  if constexpr (requires { m.text_length(); })
    return m.text_length();
  else
    return m.text_length;
}

// Opens base and reads at most `most` of its messages, newest first, each
// through Message (the reader's codes are the numbers of MA_OK and
// MA_NO_MESSAGE). A failed open must leave the area closed; message 0 and
// the one past the count must not open; an opened message must be the one
// asked for, its text as long as it said. Returns whether the area opened.
template <typename Message, typename Area>
bool read_newest_first(Area& area, const std::string& base,
                       std::uint32_t most) {
  if (area.open(base) != MA_OK) {
    require(!area.is_open(), "a failed open leaves the area open");
    return false;
  }
  Message message;
  require(area.open_message(0, message) == MA_NO_MESSAGE, "message 0 opened");
  if (area.count() < UINT32_MAX)
    require(area.open_message(area.count() + 1, message) == MA_NO_MESSAGE,
            "message past the count opened");
  std::string text;
  std::uint32_t read = 0;
  for (std::uint32_t n = area.count(); n >= 1 && read < most; --n, ++read) {
    if (area.open_message(n, message) != MA_OK) continue;
    require(number_of(message) == n, "opened another message");
    if (area.read_text(message, text) != MA_OK) continue;
    require(text.size() == text_length_of(message), "text of another length");
  }
  return true;
}

}  // namespace area_walk
