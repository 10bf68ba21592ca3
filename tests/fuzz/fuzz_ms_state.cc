// Fuzzes the member service's per-user state with sequences of calls: each
// input line is a raw query (method and parameters, parsed as the service
// parses a request) run against one fresh state over a small generated
// catalogue. Every reply is an object with an errno (and data on success),
// awards stay within the task's daily limit, and what the state keeps stays
// within its bounds.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "catalogue.h"
#include "catalogue_generator.h"
#include "member_state.h"
#include "request_query.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

const member_service::CCatalogue& Catalogue() {
  static const member_service::CCatalogue* catalogue = [] {
    auto* built = new member_service::CCatalogue;
    member_service::CatalogueSize size;
    size.tasks = 30;
    size.privileges = 12;
    size.messages = 4;
    size.levels = 10;
    built->Add("tolv", member_service::CCatalogueGenerator(size).Generate("tolv"));
    return built;
  }();
  return *catalogue;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const member_service::CProductCatalogue* products = Catalogue().Find("tolv");
  member_service::CMemberState state(&Catalogue(), {{"100000001", "Q=q; T=t", "q", "t"}});
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    member_service::QueryPairs pairs;
    std::string problem;
    if (!member_service::ParseQuery(line, &pairs, &problem)) continue;
    std::map<std::string, std::string> params(pairs.begin(), pairs.end());
    const auto method = params.find("method");
    if (method == params.end()) continue;
    // "app" picks the product; an unknown one has no catalogue.
    const auto app = params.find("app");
    const std::string product = app != params.end() ? app->second : "tolv";
    const Json::Value reply = state.Call(method->second, "100000001", product, params);
    Check(reply.isObject() && reply["errno"].isInt());
    if (reply["errno"].asInt() == 0) {
      Check(reply.isMember("data"));
    } else {
      Check(reply["errmsg"].isString() && !reply["errmsg"].asString().empty());
    }
    if (method->second == "Task.setUserTaskDone" && reply["errno"].asInt() == 0) {
      const member_service::TaskRule* rule =
          product == "tolv" ? products->Task(reply["data"]["taskid"].asInt()) : nullptr;
      Check(rule != nullptr && reply["data"]["todaytimes"].asInt() <= rule->limitday);
    }
  }
  const Json::Value dump = state.Dump("100000001", "tolv");
  Check(dump["tasks"].size() <= 30 && dump["privileges"].size() <= 12);
  Check(dump["profile"].size() <= 256);
  Check(dump["track"].size() <= member_service::kMaxTracksPerProduct);
  return 0;
}
