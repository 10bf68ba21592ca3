// The readers of the catalogue files: from a parsed reply (a JSON object) to
// records, field by field in the order the files are read, handed to the
// product key's stores. Bounded by the reply and safe on any JSON value: an
// element that is not an object is skipped, a value of the wrong kind or out
// of the 32-bit range keeps the field's default. Each list reader returns
// whether its fetch reports done (every reader does, except the single-item
// readers in the cases named below).
#pragma once

#include <json/value.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue_versions.h"
#include "catalogue/message_definition.h"
#include "catalogue/privilege_definition.h"
#include "catalogue/task_definition.h"

namespace tolvid {

// "ver.js": the "task", "privilege" and "message" texts into a fresh record.
void ReadVersionFile(const Json::Value& root, CatalogueVersions* out);

// The "exprank" text split at commas: runs of commas are one separator and
// empty pieces are never stored.
void SplitExpRank(std::u16string_view text, std::vector<std::u16string>* out);

// One task object into `out` (a fresh record): its fields, conditions and
// client settings; "limitday" only when `read_limitday`.
void ReadTaskFields(const Json::Value& item, bool read_limitday, TaskDefinition* out);

// One privilege object into `out` (a fresh record).
void ReadPrivilegeFields(const Json::Value& item, PrivilegeDefinition* out);

// One message object into `out` (a fresh record).
void ReadMessageFields(const Json::Value& item, MessageDefinition* out);

// The version file into the product's version store.
bool ReadVersionReply(const Json::Value& root, std::u16string_view product_key);
// The task list: empties the task store, sets its version, adds each task.
bool ReadTaskListReply(const Json::Value& root, std::u16string_view product_key);
// The privilege list: sets the store's version and adds each privilege.
bool ReadPrivListReply(const Json::Value& root, std::u16string_view product_key);
// The level table: adds each level, then saves the store.
bool ReadLevelListReply(const Json::Value& root, std::u16string_view product_key);
// The percent table: replaces the sections, then saves the store.
bool ReadPercentReply(const Json::Value& root, std::u16string_view product_key);
// The message list: sets the store's version and adds each message.
bool ReadMsgListReply(const Json::Value& root, std::u16string_view product_key);
// One task: adds the first element when its id is `item_id` and the store
// does not hold it yet. False (no report) when "data" is an empty array or
// starts with neither an object nor null.
bool ReadOneTaskReply(const Json::Value& root, std::u16string_view product_key, int32_t item_id);
// One privilege: as ReadOneTaskReply; also false, ignoring the reply
// entirely, when `item_id` is below 1000.
bool ReadOnePrivReply(const Json::Value& root, std::u16string_view product_key, int32_t item_id);

}  // namespace tolvid
