/*
 * Copies a product's shared properties into JSON objects, using fixed name lists grouped by the
 * type each property is read as. A property that cannot be read leaves no key, so callers can tell
 * an absent value from a zero. The summary functions work as a pair: one picks the few level and
 * experience values, the other turns that object into a line of text.
 */
#include "member_properties.h"

#include "console.h"
#include "platform/text.h"

namespace vekexp {
namespace {

// These spellings are the lookup keys and also become the JSON keys. Changing one, even an odd one
// such as nike_name below, makes its property look absent.
constexpr const char16_t* kIntProperties[] = {u"login_status",
                                              u"account_type",
                                              u"msg_handle",
                                              u"score",
                                              u"srv_time",
                                              u"local_time",
                                              u"incr_exp",
                                              u"level",
                                              u"score_level",
                                              u"score_loading",
                                              u"login_time",
                                              u"login_exp",
                                              u"today_exp",
                                              u"last_error",
                                              u"track",
                                              u"track_time",
                                              u"next_level_exp",
                                              u"percent",
                                              u"task_finished_and_all_count"};
constexpr const char16_t* kTextProperties[] = {
    u"user_name",     u"nike_name",     u"zid",      u"head_image", u"real_email",
    u"real_username", u"real_nikename", u"priv_ver", u"task_ver",   u"level_icon"};
// Shown by size alone, since the content is not decoded here.
constexpr const char16_t* kByteProperties[] = {u"vip_type", u"vip_level", u"vip_status"};

std::string U8(const char16_t* text) { return platform::Utf16ToUtf8(text); }

}  // namespace

Json::Value ReadMemberProperties(const SharedProperties& properties) {
  Json::Value out(Json::objectValue);
  for (const char16_t* name : kIntProperties) {
    // The cast selects one Json::Value constructor, whatever integer type Int() yields.
    if (const auto v = properties.Int(name)) out[U8(name)] = static_cast<Json::Int64>(*v);
  }
  for (const char16_t* name : kTextProperties) {
    if (const auto v = properties.Text(name)) out[U8(name)] = *v;
  }
  for (const char16_t* name : kByteProperties) {
    if (const auto v = properties.Bytes(name)) {
      out[U8(name)] = std::to_string(v->size()) + " bytes";
    }
  }
  return out;
}

// Holds incr_exp too when it is published; DescribeMemberSummary changes its wording according to
// whether that key is there.
Json::Value ReadMemberSummary(const SharedProperties& properties) {
  Json::Value out(Json::objectValue);
  for (const char16_t* name :
       {u"level", u"next_level_exp", u"percent", u"today_exp", u"login_exp", u"incr_exp"}) {
    if (const auto v = properties.Int(name)) out[U8(name)] = static_cast<Json::Int64>(*v);
  }
  if (const auto icon = properties.Text(u"level_icon")) out["level_icon"] = *icon;
  return out;
}

std::string DescribeMemberSummary(const Json::Value& s) {
  const auto number = [&](const char* name) {
    // Without the isMember test an absent number would read as 0 and look like a real value; "?"
    // marks it as unknown.
    return s.isMember(name) ? std::to_string(s[name].asInt64()) : std::string("?");
  };
  // With level 3, next_level_exp 40, login_exp 25 and incr_exp 5 the text starts "level 3 (next
  // level at 40 exp), experience 25 + 5 earned since sign-in". Without incr_exp the "+ 5" part is
  // left out instead of showing "?".
  return "level " + number("level") + " (next level at " + number("next_level_exp") +
         " exp), experience " + number("login_exp") +
         (s.isMember("incr_exp") ? " + " + number("incr_exp") + " earned since sign-in" : "") +
         ", today " + number("today_exp") + " exp, percentile " + number("percent") +
         ", level icon \"" + Printable(s.get("level_icon", "").asString()) + "\"";
}

}  // namespace vekexp
