// Fuzzes the member service's deployment-settings reader with arbitrary file
// text: any text within the size limit is read, what was read writes out and
// reads back to the same settings, and the file reader agrees with the text
// reader.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "deploy_settings.h"
#include "fuzz_scratch.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

const char* const kServices[] = {"exp", "task", "priv", "track", "profile", ""};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  member_service::CDeploySettings first;
  std::string error;
  Check(first.Parse(text, &error));  // only texts over 1 MiB are refused
  const std::string written = first.Serialize(8080);

  member_service::CDeploySettings second;
  Check(second.Parse(written, &error));
  Check(second.Serialize(8080) == written);
  const auto products = first.Products();
  Check(products == second.Products());
  Check(std::is_sorted(products.begin(), products.end()));
  Check(first.score_key() == second.score_key() && first.popup_key() == second.popup_key());
  for (const std::string& product : products) {
    Check(first.HasProduct(product) && !product.empty());
    for (const char* service : kServices) {
      std::string a, b;
      const bool found = first.ServiceKey(product, service, &a);
      Check(found == second.ServiceKey(product, service, &b) && a == b);
    }
  }
  std::string unused;
  Check(!first.ServiceKey("no such product", "exp", &unused) ||
        first.HasProduct("no such product"));

  const std::string path = vekfuzz::ScratchDir() + "/deploy.ini";
  vekfuzz::PutFile(path, data, size);
  member_service::CDeploySettings loaded;
  Check(loaded.Load(path, &error));
  Check(loaded.Serialize(8080) == written);
  return 0;
}
