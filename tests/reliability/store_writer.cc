// A writer of the shared property store in a process of its own, for the
// store fault tests: loads the property store module from the folder argv[1] through its
// export, as any process of the suite would, and writes batches of product
// argv[2]. Batch r writes VALUES byte properties "r<r>_<i>" of SIZE bytes,
// every byte (r & 0xff), then the integer "round" := r, all between one
// BeginUpdate and its EndUpdate.
//   store_writer DIR PRODUCT loop VALUES SIZE HOLD
//     writes batches 1, 2, ... without pause, up to kLoopRounds (then it
//     waits), so the store stays small; with HOLD > 0, batch HOLD is left
//     open: "holding HOLD" is printed and the writer waits forever.
//   store_writer DIR PRODUCT step VALUES SIZE
//     writes one batch per line of standard input and answers "done <r>".
// Prints "loaded" once the store is open. Dies with its parent.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "abi/share_data_abi.h"
#include "platform/folders.h"
#include "platform/module.h"
#include "platform/text.h"
#include "process_end.h"

namespace {

constexpr int kLoopRounds = 20000;

void WriteBatch(expdata::IShareData* store, const std::string& product, int round, int values,
                int size, bool hold) {
  const std::string value(static_cast<size_t>(size), static_cast<char>(round & 0xff));
  store->BeginUpdate();
  for (int i = 0; i < values; ++i) {
    const std::u16string name =
        platform::Utf8ToUtf16(product + ".r" + std::to_string(round) + "_" + std::to_string(i));
    store->SetBytes(name.c_str(), value.data(), static_cast<uint32_t>(value.size()), 1);
  }
  store->SetInt(platform::Utf8ToUtf16(product + ".round").c_str(), round, 1);
  if (hold) {
    std::cout << "holding " << round << std::endl;
    reltest::WaitToBeKilled();
  }
  store->EndUpdate();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) return 2;
  reltest::EndWithParent();
  const std::string product = argv[2];
  const std::string mode = argv[3];
  const int values = std::atoi(argv[4]);
  const int size = std::atoi(argv[5]);
  const int hold = argc > 6 ? std::atoi(argv[6]) : 0;

  std::unique_ptr<platform::Module> module = platform::Module::Load(platform::PathAppend(
      platform::Utf8ToUtf16(argv[1]), platform::ModuleFileName(u"VekExpData.dll")));
  auto create = module == nullptr ? nullptr
                                  : reinterpret_cast<expdata::CreateShareDataFn>(
                                        module->Symbol(expdata::kCreateShareDataSymbol));
  expdata::IShareData* store = create == nullptr ? nullptr : create(0, 0);
  if (store == nullptr || store->Init(u"tolv", 0) == 0) {
    std::cout << "failed" << std::endl;
    return 1;
  }
  std::cout << "loaded" << std::endl;
  module->Leak();  // the store object lives as long as the process

  if (mode == "loop") {
    for (int round = 1; round <= kLoopRounds; ++round) {
      WriteBatch(store, product, round, values, size, round == hold);
    }
    reltest::WaitToBeKilled();
  }
  std::string line;
  for (int round = 1; std::getline(std::cin, line) && line != "quit"; ++round) {
    WriteBatch(store, product, round, values, size, false);
    std::cout << "done " << round << std::endl;
  }
  return 0;
}
