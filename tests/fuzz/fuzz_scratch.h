// A scratch folder for fuzz targets that go through real files: on tmpfs when
// the machine has one, removed at exit.
#pragma once

#include <string>

namespace vekfuzz {

// The folder, made on first use.
const std::string& ScratchDir();

// Replaces a file's bytes (plain write; the fuzz target owns the folder).
void PutFile(const std::string& path, const unsigned char* data, size_t size);

}  // namespace vekfuzz
