// Builds a catalogue of a chosen size whose records exercise every field and
// reader of the client: exprank lists, conditions of each type, combining
// expressions, "json" targets with each action, client extensions, privilege
// button settings with a show condition, and numbers written both as JSON
// numbers and as numeric texts.
#pragma once

#include <string>

#include "catalogue.h"

namespace member_service {

// Sizes of a generated catalogue.
struct CatalogueSize {
  int tasks = 200;
  int privileges = 200;
  int messages = 300;
  int levels = 60;
};

class CCatalogueGenerator {
 public:
  explicit CCatalogueGenerator(const CatalogueSize& size) : size_(size) {}

  // The records for `product`; the same product and sizes always give the
  // same records. Task ids start at 1001, privilege ids at 5001, message ids
  // at 1001; levels are numbered from 1 with level 1 at experience 0.
  CatalogueSource Generate(const std::string& product) const;

 private:
  CatalogueSize size_;
};

}  // namespace member_service
