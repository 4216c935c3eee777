#include "platform/msgbase/message_area.h"

#include <new>

#include "platform/file_lookup.h"
#include "platform/msgbase/jam.h"
#include "platform/msgbase/msg_dir.h"
#include "platform/msgbase/squish.h"

namespace {

// Opens a reader of one kind, handing it over only when it opened.
template <typename Reader>
int open_as(const std::string& name, std::unique_ptr<MessageArea>& area) {
  std::unique_ptr<Reader> reader;
  try {
    reader = std::make_unique<Reader>();
  } catch (const std::bad_alloc&) {
    return MA_NO_MEMORY;
  }
  const int result = reader->open(name);
  if (result != MA_OK) return result;
  area = std::move(reader);
  return MA_OK;
}

}  // namespace

// Squish first, so that a base read today is read the same way whatever lies
// beside it; the first kind whose main file exists decides, and its open
// result stands.
int open_message_area(const std::string& base_name,
                      std::unique_ptr<MessageArea>& area) {
  area.reset();
  if (find_base_file(base_name + ".sqd"))
    return open_as<SquishArea>(base_name, area);
  if (find_base_file(base_name + ".jhr"))
    return open_as<JamArea>(base_name, area);
  return open_as<MsgDirArea>(base_name, area);
}
