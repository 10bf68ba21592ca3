// A scratch folder for fuzz targets that go through real files: under
// $VEK_FUZZ_SCRATCH when set, else on tmpfs when the machine has one;
// removed at exit.
#pragma once

#include <cstddef>
#include <string>

namespace vekfuzz {

// The folder, made on first use.
const std::string& ScratchDir();

// Points the runtime, data, config and registry folders of the process
// (VEK_RUNTIME_DIR, XDG_DATA_HOME, XDG_CONFIG_HOME, VEK_REGISTRY_DIR) into
// the scratch folder, so a target never touches the user's own; before
// anything reads them. Returns the scratch folder.
const std::string& UseScratchFolders();

// Replaces a file's bytes (plain write; the fuzz target owns the folder).
void PutFile(const std::string& path, const unsigned char* data, size_t size);

// A file's bytes; empty when it cannot be read.
std::string FileBytes(const std::string& path);

}  // namespace vekfuzz
