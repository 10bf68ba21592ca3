// The catalogue version record of a product key: the editions of the task
// list, the privilege list and the message list.
#pragma once

#include <string>

namespace tolvid {

struct CatalogueVersions {
  std::u16string task;
  std::u16string privilege;
  std::u16string message;
};

}  // namespace tolvid
