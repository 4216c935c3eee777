#include "platform/msgbase/message_area.h"

#include <new>

#include "platform/msgbase/squish.h"

int open_message_area(const std::string& base_name,
                      std::unique_ptr<MessageArea>& area) {
  area.reset();
  std::unique_ptr<SquishArea> squish;
  try {
    squish = std::make_unique<SquishArea>();
  } catch (const std::bad_alloc&) {
    return MA_NO_MEMORY;
  }
  const int result = squish->open(base_name);
  if (result != SQ_OK) return result;
  area = std::move(squish);
  return MA_OK;
}
