#include "conditions/cond_base_handler.h"

#include <new>
#include <string>

#include "conditions/cond_file_ver_handler.h"
#include "conditions/cond_level_handler.h"
#include "conditions/cond_new_task_handler.h"
#include "conditions/cond_self_ver_handler.h"
#include "conditions/cond_status_handler.h"
#include "net/json_reply.h"

namespace tolvid {

std::unique_ptr<CCondBaseHandler> CreateConditionHandler(int32_t type) {
  switch (type) {
    case 2:
      return std::unique_ptr<CCondBaseHandler>(new (std::nothrow) CCondFileVerHandler());
    case 3:
      return std::unique_ptr<CCondBaseHandler>(new (std::nothrow) CCondSelfVerHandler());
    case 8:
      return std::unique_ptr<CCondBaseHandler>(new (std::nothrow) CCondLevelHandler());
    case 10:
      return std::unique_ptr<CCondBaseHandler>(new (std::nothrow) CCondStatusHandler());
    case 11:
      return std::unique_ptr<CCondBaseHandler>(new (std::nothrow) CCondNewTaskHandler());
    default:
      return nullptr;
  }
}

int32_t LeadingInt(std::u16string_view text) {
  // The first unit that is not white space, a sign or an ASCII digit ends
  // the number, so stopping at the first non-ASCII unit is exact.
  std::string narrow;
  narrow.reserve(text.size());
  for (char16_t c : text) {
    if (c > 0x7F) break;
    narrow.push_back(static_cast<char>(c));
  }
  return AtoiClamped(narrow);
}

}  // namespace tolvid
