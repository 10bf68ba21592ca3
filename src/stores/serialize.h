// The interface every store implements: reading and writing its contents
// through an archive, and where its data file and web copy live.
#pragma once

#include <string>

namespace tolvid {

class CSerializeArchive;

class ISerialize {
 public:
  // Reads the contents from `archive` in load mode, writes them in save mode.
  virtual void Serialize(CSerializeArchive& archive) = 0;
  // Full path of the data file; empty for a store that lives in memory only.
  virtual std::u16string GetFilePath() = 0;
  // Full path of the web copy another component writes; empty when none.
  virtual std::u16string GetWebFilePath() = 0;

 protected:
  ~ISerialize() = default;
};

}  // namespace tolvid
