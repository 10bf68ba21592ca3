// The track replies' shared steps.
#pragma once

#include <json/value.h>

namespace tolvid {

// data.times (numeric) to the track handler's state, created on demand, and
// data.ext.token (string) to its token; nothing when no handler exists.
void ApplyTrackStateAndToken(const Json::Value& root);

// data.ext.token (string) to the track handler's token.
void ApplyTrackToken(const Json::Value& root);

}  // namespace tolvid
