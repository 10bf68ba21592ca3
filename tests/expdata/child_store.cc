// A second process of the user for the store tests: loads VekExpData.so from
// the folder named by argv[1] through its export, as any process of the suite
// would, and runs one command per line of standard input, answering one line
// each on standard output:
//   set-int NAME V | get-int NAME | set-id ID V | get-id ID
//   set-text NAME TEXT | get-text NAME | set-bytes NAME HEX | get-bytes NAME
//   begin | end | reset PRODUCT | fill PREFIX COUNT SIZE | quit
// ("fill" writes COUNT byte values of SIZE bytes, named PREFIX0.., each
// value's bytes all equal to its number.)
// Names and texts are UTF-8 words. Reads answer the value or "absent".
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "abi/share_data_abi.h"
#include "platform/folders.h"
#include "platform/module.h"
#include "platform/text.h"

namespace {

std::u16string Wide(const std::string& s) { return platform::Utf8ToUtf16(s); }

std::string Hex(const uint8_t* data, size_t size) {
  std::string out;
  char two[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(two, sizeof two, "%02x", data[i]);
    out += two;
  }
  return out;
}

std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string Run(expdata::IShareData* store, const std::string& line) {
  std::istringstream in(line);
  std::string cmd, a, b;
  in >> cmd >> a >> b;
  if (cmd == "set-int") {
    store->SetInt(Wide(a).c_str(), std::stoll(b), 1);
  } else if (cmd == "get-int") {
    int64_t v = 0;
    return store->GetInt(Wide(a).c_str(), &v, 1) ? std::to_string(v) : "absent";
  } else if (cmd == "set-id") {
    store->SetIntById(std::stoi(a), std::stoll(b));
  } else if (cmd == "get-id") {
    int64_t v = 0;
    return store->GetIntById(std::stoi(a), &v) ? std::to_string(v) : "absent";
  } else if (cmd == "set-text") {
    store->SetText(Wide(a).c_str(), Wide(b).c_str(), 1);
  } else if (cmd == "get-text") {
    char16_t text[256] = {};
    uint32_t size = sizeof text;
    if (!store->GetBytes(Wide(a).c_str(), text, &size, 1)) return "absent";
    return platform::Utf16ToUtf8(text);
  } else if (cmd == "set-bytes") {
    std::string bytes = Unhex(b);
    store->SetBytes(Wide(a).c_str(), bytes.data(), static_cast<uint32_t>(bytes.size()), 1);
  } else if (cmd == "get-bytes") {
    uint8_t data[1024];
    uint32_t size = sizeof data;
    if (!store->GetBytes(Wide(a).c_str(), data, &size, 1)) return "absent";
    return Hex(data, size);
  } else if (cmd == "begin") {
    store->BeginUpdate();
  } else if (cmd == "end") {
    store->EndUpdate();
  } else if (cmd == "reset") {
    store->ResetProduct(Wide(a).c_str());
  } else if (cmd == "fill") {
    std::string size_word;
    in >> size_word;
    const int count = std::stoi(b);
    std::string value(std::stoul(size_word), '\0');
    for (int i = 0; i < count; ++i) {
      value.assign(value.size(), static_cast<char>(i));
      store->SetBytes(Wide(a + std::to_string(i)).c_str(), value.data(),
                      static_cast<uint32_t>(value.size()), 1);
    }
  } else {
    return "unknown";
  }
  return "ok";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::unique_ptr<platform::Module> module = platform::Module::Load(
      platform::PathAppend(Wide(argv[1]), platform::ModuleFileName(u"VekExpData.dll")));
  auto create = module == nullptr ? nullptr
                                  : reinterpret_cast<expdata::CreateShareDataFn>(
                                        module->Symbol(expdata::kCreateShareDataSymbol));
  expdata::IShareData* store = create == nullptr ? nullptr : create(0, 0);
  if (store == nullptr || store->Init(u"tolv", 0) == 0) {
    std::cout << "failed" << std::endl;
    return 1;
  }
  std::cout << "loaded" << std::endl;
  std::string line;
  while (std::getline(std::cin, line) && line != "quit") {
    std::cout << Run(store, line) << std::endl;
  }
  module->Leak();  // the store object lives as long as the process
  return 0;
}
