// The button texts and self-version check of a privilege, read from its
// "conditions_ext" JSON text.
#pragma once

#include <cstdint>
#include <string>

namespace tolvid {

// Member order is the order of the data files and segments.
struct PrivilegeButtonSettings {
  int32_t checkselfver = 0;
  // Read only while `checkselfver` is 1.
  std::u16string selfver;
  std::u16string start_btn;
  std::u16string pause_btn_geted;
  std::u16string pause_btn_unget;
  std::u16string pause_desc_unget;
  std::u16string geted_btn;
};

}  // namespace tolvid
