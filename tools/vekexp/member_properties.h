// The shared properties a product publishes about its signed-in user, read
// by name; absent properties are left out.
#pragma once

#include <json/value.h>

#include "shared_properties.h"

namespace vekexp {

// Every known property of the product: integers and texts by name, the
// byte properties (VIP data) by their size.
Json::Value ReadMemberProperties(const SharedProperties& properties);

// The member summary: level, next_level_exp, level_icon, percent, today_exp,
// login_exp (absent ones left out).
Json::Value ReadMemberSummary(const SharedProperties& properties);

// "level 3 (next at 40 exp), icon ..., percentile 12, today 5 exp" from a summary.
std::string DescribeMemberSummary(const Json::Value& summary);

}  // namespace vekexp
