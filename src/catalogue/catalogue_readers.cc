/*
 * Turns parsed catalogue replies into records and hands them to the store of the product key. Most
 * reply readers take the same path: find the "data" array, get or create the store, then build a
 * fresh record per accepted element and pass it on with its id. The record readers look up all
 * their members in one pass and then convert them one by one, in an order that matters where one
 * value feeds or overrides another. The checks on the array and the store come before any store
 * change, so a reply of the wrong shape leaves earlier contents alone.
 */
#include "catalogue/catalogue_readers.h"

#include <utility>

#include "catalogue/catalogue_fields.h"
#include "catalogue/client_settings_reader.h"
#include "conditions/condition_reader.h"
#include "net/json_reply.h"
#include "platform/text.h"
#include "stores/cdn_level_data.h"
#include "stores/cdn_msg_data.h"
#include "stores/cdn_priv_data.h"
#include "stores/cdn_section_data.h"
#include "stores/cdn_task_data.h"
#include "stores/cdn_ver_data.h"

namespace tolvid {
namespace {

// The "data" array of a list file, or null.
const Json::Value* DataArray(const Json::Value& root) {
  // Absent and wrong-kind members give the same null. The callers answer it with true, so the
  // fetch still reports done although nothing was stored.
  const Json::Value* data = Member(root, "data");
  return data != nullptr && data->isArray() ? data : nullptr;
}

// Appends the accepted conditions of a "conditions" value; `null_allowed`:
// a null value counts as an empty list (task and privilege files).
void ReadConditions(const Json::Value* conditions, bool null_allowed, int32_t task_id,
                    std::vector<ConditionRecord>* list) {
  // A null pointer means the member is absent and keeps the list as it was. A JSON null is a real
  // value, and with `null_allowed` it goes on to clear the list; the loop then has nothing to
  // visit.
  if (conditions == nullptr) return;
  if (!conditions->isArray() && !(null_allowed && conditions->isNull())) return;
  list->clear();
  for (const Json::Value& element : *conditions) {
    // Null elements are let through and ReadCondition decides on them; numbers, texts and arrays
    // are dropped here. In [5, null, {...}] the 5 is skipped and the other two are offered to
    // ReadCondition.
    if (!element.isObject() && !element.isNull()) continue;
    ConditionRecord record;
    if (ReadCondition(element, task_id, &record)) list->push_back(std::move(record));
  }
}

// A "json" target: the url holds the action object.
void ReadJsonTarget(std::u16string* target, std::u16string* url, ClientExtension* client) {
  // The comparison ignores case, so "JSON" counts too. Any other target, or an empty url, leaves
  // all three outputs as they were read.
  if (!platform::EqualsNoCase(*target, u"json") || url->empty()) return;
  // The text is parsed from this separate UTF-8 buffer because ReadTargetJson clears and rewrites
  // `url` while it is still reading the document.
  const std::string url_utf8 = platform::Utf16ToUtf8(*url);
  ReadTargetJson(target, url_utf8, url, client);
}

void ReadExtendsClientField(const Json::Value* value, ClientExtension* client) {
  std::string_view text;
  if (ReadUtf8(value, &text)) ReadExtendsClient(text, client);
}

// The first element of a single-item file's "data", or null (no report).
const Json::Value* FirstItem(const Json::Value& data) {
  // The size is tested before element 0 is taken, since a const array has no such element when
  // empty. A null first element is accepted and then reads as an object without members, which
  // gives id 0.
  if (data.empty()) return nullptr;
  const Json::Value& first = data[0];
  return first.isObject() || first.isNull() ? &first : nullptr;
}

}  // namespace

// The record is reset first, so a text missing from the file ends up empty instead of keeping the
// value of an earlier read.
void ReadVersionFile(const Json::Value& root, CatalogueVersions* out) {
  *out = CatalogueVersions{};
  ReadTextField(root, "task", &out->task);
  ReadTextField(root, "privilege", &out->privilege);
  ReadTextField(root, "message", &out->message);
}

// Appends to `out` without clearing it. For ",,10,,20," the first skip stops at 2, the next comma
// is at 4 and "10" is stored; the scan resumes at 4, skips to 6 and stores "20" up to the comma at
// 8.
void SplitExpRank(std::u16string_view text, std::vector<std::u16string>* out) {
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == u',') ++i;
    // Reached when the text ends in commas. Without this exit the code below would store an empty
    // piece for them.
    if (i == text.size()) break;
    const size_t end = text.find(u',', i);
    const size_t stop = end == std::u16string_view::npos ? text.size() : end;
    out->emplace_back(text.substr(i, stop - i));
    i = stop;
  }
}

// Fills one task record from its JSON object. The enum and the key table run in parallel: kKeys[k]
// names the member that lands in m[k], so a new field needs an entry at the same position in both.
// Fields whose member is absent keep the record's defaults, which is why callers pass a new
// record.
void ReadTaskFields(const Json::Value& item, bool read_limitday, TaskDefinition* out) {
  enum Key {
    kMd5,
    kCnname,
    kIntro,
    kTip,
    kExp,
    kDesc,
    kDisplay,
    kDependtask,
    kExprank,
    kConditions,
    kConditionsor,
    kGetcondition,
    kGetdate,
    kTarget,
    kUrl,
    kImgb,
    kLimit,
    kLimitday,
    kConditionsExt,
    kExtendsClient,
    kCount
  };
  static constexpr std::string_view kKeys[kCount] = {"md5",
                                                     "cnname",
                                                     "intro",
                                                     "tip",
                                                     "exp",
                                                     "desc",
                                                     "display",
                                                     "dependtask",
                                                     "exprank",
                                                     "conditions",
                                                     "conditionsor",
                                                     "getcondition",
                                                     "getdate",
                                                     "target",
                                                     "url",
                                                     "imgb",
                                                     "limit",
                                                     "limitday",
                                                     "conditions_ext",
                                                     "extends_client"};
  const Json::Value* m[kCount];
  FindMembers(item, kKeys, kCount, m);
  ReadText(m[kMd5], &out->md5);
  ReadText(m[kCnname], &out->cnname);
  ReadText(m[kIntro], &out->intro);
  ReadText(m[kTip], &out->tip);
  ReadNumeric(m[kExp], &out->exp);
  ReadText(m[kDesc], &out->desc);
  ReadNumberOrText(m[kDisplay], &out->display);
  ReadNumberOrText(m[kDependtask], &out->dependtask);
  std::u16string exprank;
  // The flag follows the text and not the pieces: an absent or empty text leaves both the flag and
  // the list at their defaults.
  if (ReadText(m[kExprank], &exprank) && !exprank.empty()) {
    out->hasExpRank = 1;
    SplitExpRank(exprank, &out->expRankList);
  }
  ReadConditions(m[kConditions], true, 0, &out->conditionList);
  ReadText(m[kConditionsor], &out->conditionsor);
  ReadText(m[kGetcondition], &out->getcondition);
  ReadText(m[kGetdate], &out->getdate);
  ReadText(m[kTarget], &out->target);
  ReadText(m[kUrl], &out->url);
  ReadText(m[kImgb], &out->imgb);
  ReadNumberOrText(m[kLimit], &out->limit);
  if (read_limitday) ReadNumberOrText(m[kLimitday], &out->limitday);
  // Must follow the reads of target and url, which it takes as input and may replace with the
  // action name and the url found inside the JSON text.
  ReadJsonTarget(&out->target, &out->url, &out->client);
  ReadText(m[kConditionsExt], &out->client.conditionsExt);
  // Comes after the json target, so where both set the same setting, such as needshowicon or the
  // icon texts, the value from "extends_client" wins.
  ReadExtendsClientField(m[kExtendsClient], &out->client);
}

// Works as ReadTaskFields, with the same pairing of enum and key table. The main difference is
// "conditions_ext": here it is a JSON document that is taken apart into button settings and client
// settings, not a text stored whole.
void ReadPrivilegeFields(const Json::Value& item, PrivilegeDefinition* out) {
  enum Key {
    kMd5,
    kCnname,
    kIntro,
    kDesc,
    kDisplay,
    kConditions,
    kConditionsor,
    kGetcondition,
    kGetdate,
    kTarget,
    kUrl,
    kImgb,
    kGetlimit,
    kConditionsExt,
    kExtendsClient,
    kCount
  };
  static constexpr std::string_view kKeys[kCount] = {
      "md5",        "cnname",       "intro",        "desc",           "display",
      "conditions", "conditionsor", "getcondition", "getdate",        "target",
      "url",        "imgb",         "getlimit",     "conditions_ext", "extends_client"};
  const Json::Value* m[kCount];
  FindMembers(item, kKeys, kCount, m);
  ReadText(m[kMd5], &out->md5);
  ReadText(m[kCnname], &out->cnname);
  ReadText(m[kIntro], &out->intro);
  ReadText(m[kDesc], &out->desc);
  ReadNumberOrText(m[kDisplay], &out->display);
  ReadConditions(m[kConditions], true, 0, &out->conditionList);
  ReadText(m[kConditionsor], &out->conditionsor);
  ReadText(m[kGetcondition], &out->getcondition);
  ReadText(m[kGetdate], &out->getdate);
  ReadText(m[kTarget], &out->target);
  ReadText(m[kUrl], &out->url);
  ReadText(m[kImgb], &out->imgb);
  ReadJsonTarget(&out->target, &out->url, &out->client);
  ReadText(m[kGetlimit], &out->getlimit);
  std::string_view settings;
  // The view points at the string's bytes inside the reply, so it is good only while the parsed
  // reply lives. An empty text is not handed to the parser.
  if (ReadUtf8(m[kConditionsExt], &settings) && !settings.empty()) {
    ReadPrivilegeSettings(settings, &out->buttons, &out->client);
  }
  ReadExtendsClientField(m[kExtendsClient], &out->client);
}

// Fills one message record, again with the enum and the key table in step. The task id has to be
// read before the conditions, because each condition is read with it.
void ReadMessageFields(const Json::Value& item, MessageDefinition* out) {
  enum Key {
    kMd5,
    kType,
    kTaskid,
    kTit,
    kDesc,
    kTarget,
    kUrl,
    kStarttime,
    kEndtime,
    kConditions,
    kConditionsor,
    kCount
  };
  static constexpr std::string_view kKeys[kCount] = {
      "md5", "type",      "taskid",  "tit",        "desc",        "target",
      "url", "starttime", "endtime", "conditions", "conditionsor"};
  const Json::Value* m[kCount];
  FindMembers(item, kKeys, kCount, m);
  ReadText(m[kMd5], &out->md5);
  ReadNumberOrText(m[kType], &out->type);
  ReadNumeric(m[kTaskid], &out->taskid);
  ReadText(m[kTit], &out->tit);
  ReadText(m[kDesc], &out->desc);
  ReadText(m[kTarget], &out->target);
  ReadText(m[kUrl], &out->url);
  // Both times pass through this 32-bit local and are assigned only after a successful read. A
  // failed read of the end time therefore cannot pick up the start time left in the local.
  int32_t time = 0;
  if (ReadNumberOrText(m[kStarttime], &time)) out->starttime = time;
  if (ReadNumberOrText(m[kEndtime], &time)) out->endtime = time;
  // A JSON null does not count as an empty list for messages, so it leaves the record's list
  // untouched.
  ReadConditions(m[kConditions], false, out->taskid, &out->conditionList);
  ReadText(m[kConditionsor], &out->conditionsor);
}

// The record is built anew from the reply, so a version text missing there replaces the stored one
// with an empty text. There is no "data" array to check.
bool ReadVersionReply(const Json::Value& root, std::u16string_view product_key) {
  CatalogueVersions versions;
  ReadVersionFile(root, &versions);
  if (CCDNVerData* store = CDNVerDataStores().GetOrCreate(product_key))
    store->SetVersions(versions);
  return true;
}

bool ReadTaskListReply(const Json::Value& root, std::u16string_view product_key) {
  const Json::Value* data = DataArray(root);
  if (data == nullptr) return true;
  CCDNTaskData* store = CDNTaskDataStores().GetOrCreate(product_key);
  if (store == nullptr) return true;
  // The store is emptied only once the array and the store are known to exist, so a malformed
  // reply keeps the previous task list. A valid empty array does empty it.
  store->Clear();
  std::u16string version;
  if (ReadTextField(root, "md5", &version)) store->SetVersion(version);
  for (const Json::Value& item : *data) {
    // Unlike the other list readers, this one also takes null elements: they become a task with id
    // 0 and default fields.
    if (!item.isObject() && !item.isNull()) continue;
    int32_t id = 0;
    ReadNumberOrTextField(item, "taskid", &id);
    TaskDefinition definition;
    ReadTaskFields(item, true, &definition);
    store->AdoptTask(id, std::move(definition));
  }
  return true;
}

// The store is not cleared here, in contrast to the task list: the loop only adds what the reply
// holds. The version is set only when "md5" is a string, otherwise the stored one stays.
bool ReadPrivListReply(const Json::Value& root, std::u16string_view product_key) {
  const Json::Value* data = DataArray(root);
  if (data == nullptr) return true;
  CCDNPrivData* store = CDNPrivDataStores().GetOrCreate(product_key);
  if (store == nullptr) return true;
  std::u16string version;
  if (ReadTextField(root, "md5", &version)) store->SetVersion(version);
  for (const Json::Value& item : *data) {
    if (!item.isObject()) continue;
    int32_t id = 0;
    ReadNumberOrTextField(item, "pid", &id);
    PrivilegeDefinition definition;
    ReadPrivilegeFields(item, &definition);
    store->AddPriv(id, definition);
  }
  return true;
}

// Levels are added to what the store holds, without a clear. The save runs once after the loop,
// and also when the array was empty.
bool ReadLevelListReply(const Json::Value& root, std::u16string_view product_key) {
  const Json::Value* data = DataArray(root);
  if (data == nullptr) return true;
  CCDNLevelData* store = CDNLevelDataStores().GetOrCreate(product_key);
  if (store == nullptr) return true;
  for (const Json::Value& item : *data) {
    if (!item.isObject()) continue;
    int32_t id = 0;
    ReadNumberOrTextField(item, "id", &id);
    LevelEntry entry;
    ReadTextField(item, "md5", &entry.md5);
    ReadNumericField(item, "exp", &entry.exp);
    store->AddLevel(id, entry);
  }
  store->Save();
  return true;
}

bool ReadPercentReply(const Json::Value& root, std::u16string_view product_key) {
  const Json::Value* data = DataArray(root);
  if (data == nullptr) return true;
  CCDNSectionData* store = CDNSectionDataStores().GetOrCreate(product_key);
  if (store == nullptr) return true;
  // Sections are read without an id, so the old table is cleared before the new one is added. An
  // empty array leaves no sections, and that state is saved as well.
  store->ClearSections();
  for (const Json::Value& item : *data) {
    if (!item.isObject()) continue;
    PercentSection section;
    ReadNumberOrTextField(item, "low", &section.low);
    ReadNumberOrTextField(item, "high", &section.high);
    ReadNumberOrTextField(item, "count", &section.count);
    store->AddSection(section);
  }
  store->Save();
  return true;
}

// Goes the way of ReadPrivListReply: no clear before the loop and no save after it. Elements
// without a readable id are added under id 0.
bool ReadMsgListReply(const Json::Value& root, std::u16string_view product_key) {
  const Json::Value* data = DataArray(root);
  if (data == nullptr) return true;
  CCDNMsgData* store = CDNMsgDataStores().GetOrCreate(product_key);
  if (store == nullptr) return true;
  std::u16string version;
  if (ReadTextField(root, "md5", &version)) store->SetVersion(version);
  for (const Json::Value& item : *data) {
    if (!item.isObject()) continue;
    int32_t id = 0;
    ReadNumberOrTextField(item, "id", &id);
    MessageDefinition definition;
    ReadMessageFields(item, &definition);
    store->AddMessage(id, definition);
  }
  return true;
}

// The order of the tests decides the result. A missing array or store gives true before the first
// element is looked at, so false is left for a real array without a usable first element.
bool ReadOneTaskReply(const Json::Value& root, std::u16string_view product_key, int32_t item_id) {
  const Json::Value* data = DataArray(root);
  if (data == nullptr) return true;
  CCDNTaskData* store = CDNTaskDataStores().GetOrCreate(product_key);
  if (store == nullptr) return true;
  const Json::Value* item = FirstItem(*data);
  if (item == nullptr) return false;
  int32_t id = 0;
  ReadNumberOrTextField(*item, "taskid", &id);
  TaskDefinition held;
  // A nonzero result means the store already holds the task, and the held one is kept. With
  // `item_id` 57 and a reply for task 58 the function also stops here: it returns true and the
  // store is unchanged.
  if (store->GetTask(id, &held) != 0 || id != item_id) return true;
  TaskDefinition definition;
  // "limitday" is not read from a single-task file, so the field keeps its default, while the list
  // reader does fill it.
  ReadTaskFields(*item, false, &definition);
  store->AdoptTask(id, std::move(definition));
  return true;
}

bool ReadOnePrivReply(const Json::Value& root, std::u16string_view product_key, int32_t item_id) {
  // Tested before the reply is touched, so 999 gives false whatever the reply holds, and 1000 is
  // the first id that goes on.
  if (item_id < 1000) return false;
  const Json::Value* data = DataArray(root);
  if (data == nullptr) return true;
  CCDNPrivData* store = CDNPrivDataStores().GetOrCreate(product_key);
  if (store == nullptr) return true;
  const Json::Value* item = FirstItem(*data);
  if (item == nullptr) return false;
  int32_t id = 0;
  ReadNumberOrTextField(*item, "pid", &id);
  PrivilegeDefinition held;
  // As for a single task, a held or different privilege ends the read with true. An element
  // without a readable "pid" has id 0, which cannot match because `item_id` is at least 1000 here.
  if (store->GetPriv(id, &held) != 0 || id != item_id) return true;
  PrivilegeDefinition definition;
  ReadPrivilegeFields(*item, &definition);
  store->AddPriv(id, definition);
  return true;
}

}  // namespace tolvid
