#include "catalogue/client_settings_reader.h"

#include <json/writer.h>

#include "catalogue/catalogue_fields.h"
#include "net/json_reply.h"
#include "platform/text.h"

namespace tolvid {
namespace {

// The string member `key` of `object`, or null for any other kind.
const Json::Value* StringMember(const Json::Value* object, std::string_view key) {
  if (object == nullptr) return nullptr;
  const Json::Value* value = Member(*object, key);
  return value != nullptr && value->isString() ? value : nullptr;
}

int32_t StringAtoi(const Json::Value& value) {
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!value.getString(&begin, &end) || begin == nullptr) return 0;
  return AtoiClamped(std::string_view(begin, static_cast<size_t>(end - begin)));
}

void Text(const Json::Value* object, std::string_view key, std::u16string* out) {
  if (const Json::Value* value = StringMember(object, key)) ReadString(value, out);
}

void Flag(const Json::Value* object, std::string_view key, int32_t* out) {
  if (const Json::Value* value = StringMember(object, key)) *out = StringAtoi(*value) == 1 ? 1 : 0;
}

void Number(const Json::Value* object, std::string_view key, int32_t* out) {
  if (const Json::Value* value = StringMember(object, key)) *out = StringAtoi(*value);
}

// A nested parameter object: the member when it is an object. An absent
// member reads as an empty object, which changes nothing, so both give the
// same result; any other kind is skipped.
const Json::Value* SubObject(const Json::Value& object, std::string_view key) {
  const Json::Value* value = Member(object, key);
  return value != nullptr && value->isObject() ? value : nullptr;
}

bool ParseObject(std::string_view utf8, Json::Value* root) {
  return ParseJson(utf8, root) && root->isObject();
}

// The "commdownparam" keys of "instsoft" and "Vekpriv".
void ReadDownloadParams(const Json::Value& object, std::u16string* url, ClientExtension* c) {
  const Json::Value* down = SubObject(object, "commdownparam");
  Flag(down, "silent", &c->silent);
  Text(down, "updateid", &c->updateid);
  Text(down, "sectionid", &c->sectionid);
  Text(down, "productname", &c->productname);
  Text(down, "from", &c->from);
  Text(down, "updatetype", &c->updatetype);
  Text(down, "exearg", &c->exearg);
  Text(down, "checkpath", url);
  Text(down, "InstallDesc", &c->InstallDesc);
}

// The "tolviconparam" keys every action reads once its icon flag is set.
void ReadIconParams(const Json::Value& object, ClientExtension* c) {
  if (c->needshowicon == 0) return;
  const Json::Value* icon = SubObject(object, "tolviconparam");
  Number(icon, "index", &c->index);
  Text(icon, "finishicon", &c->finishicon);
  Text(icon, "unfinishicon", &c->unfinishicon);
  Text(icon, "finishtip", &c->finishtip);
  Text(icon, "unfinishtip", &c->unfinishtip);
}

void ReadInstSoft(const Json::Value& o, std::u16string* url, ClientExtension* c) {
  ReadDownloadParams(o, url, c);
  Flag(&o, "needrunexe", &c->needrunexe);
  if (c->needrunexe != 0) Text(&o, "runexeparam", &c->runexeparam);
}

void ReadVekPriv(const Json::Value& o, std::u16string* url, ClientExtension* c) {
  Flag(&o, "needshowunactive", &c->needshowunactive);
  Flag(&o, "needVekAccount", &c->needVekAccount);
  Flag(&o, "needinstallsoft", &c->needinstallsoft);
  Flag(&o, "needgetpriv", &c->needgetpriv);
  Flag(&o, "needrunexe", &c->needrunexe);
  Flag(&o, "needcheckver", &c->needcheckver);
  Flag(&o, "neednotifywnd", &c->neednotifywnd);
  Flag(&o, "needdownright", &c->needdownright);
  Flag(&o, "needusertaskid", &c->needusertaskid);
  Flag(&o, "needVekuserinfo", &c->needVekuserinfo);
  Flag(&o, "needcommuserinfo", &c->needcommuserinfo);
  Flag(&o, "needactive", &c->needactive);
  Flag(&o, "needinstallrun", &c->needinstallrun);
  Flag(&o, "needshowicon", &c->needshowicon);
  if (c->needinstallsoft != 0) ReadDownloadParams(o, url, c);
  if (c->needcheckver != 0) Text(SubObject(o, "checkverparam"), "ver", &c->ver);
  if (c->needrunexe != 0) Text(&o, "runexeparam", &c->runexeparam);
  ReadIconParams(o, c);
}

void ReadOpenUrl(const Json::Value& o, std::u16string* url, ClientExtension* c) {
  Text(&o, "urlparam", url);
  Flag(&o, "needfinishtask", &c->needfinishtask);
  Flag(&o, "needfinishtogetprofile", &c->needfinishtogetprofile);
  Text(&o, "finishparam", &c->updateid);
  Text(&o, "unfinishparam", &c->sectionid);
  Flag(&o, "needshowicon", &c->needshowicon);
  ReadIconParams(o, c);
}

void ReadOpenWndUrl(const Json::Value& o, std::u16string* url, ClientExtension* c) {
  Text(&o, "urlparam", url);
  Text(&o, "finishparam", &c->updateid);
  Text(&o, "unfinishparam", &c->sectionid);
  Number(&o, "wndwidth", &c->wndwidth);
  Number(&o, "wndheight", &c->wndheight);
  Text(&o, "title", &c->productname);
  Flag(&o, "needfinishtask", &c->needfinishtask);
  Flag(&o, "needshowicon", &c->needshowicon);
  ReadIconParams(o, c);
}

// "exe" reads the keys of "open_url" in the same order.
void ReadExe(const Json::Value& o, std::u16string* url, ClientExtension* c) {
  ReadOpenUrl(o, url, c);
}

}  // namespace

int32_t ReadExtendsClient(std::string_view utf8, ClientExtension* client) {
  Json::Value root;
  if (!ParseObject(utf8, &root)) return 0;
  Text(&root, "plugin", &client->plugin);
  Text(&root, "plugin_subpath", &client->plugin_subpath);
  Flag(&root, "needshowicon", &client->needshowicon);
  if (client->needshowicon != 0) {
    const Json::Value* icon = SubObject(root, "tolviconparam");
    Number(icon, "index", &client->index);
    Text(icon, "finishicon", &client->finishicon);
    Text(icon, "unfinishicon", &client->unfinishicon);
    Text(icon, "finishtip", &client->finishtip);
    Text(icon, "unfinishtip", &client->unfinishtip);
    Text(icon, "icon_prompt_tip", &client->icon_prompt_tip);
    Text(icon, "priv_exe_path", &client->priv_exe_path);
  }
  Text(&root, "family", &client->family);
  Text(&root, "ext", &client->ext);
  return 0;
}

int32_t ReadTargetJson(std::u16string* target, std::string_view url_utf8, std::u16string* url,
                       ClientExtension* client) {
  Json::Value root;
  if (!ParseObject(url_utf8, &root)) return 0;
  std::u16string action;
  Text(&root, "target", &action);
  if (action.empty()) return 0;
  url->clear();
  return ReadClientAction(target, action, root, url, client);
}

int32_t ReadClientAction(std::u16string* target, std::u16string_view action,
                         const Json::Value& object, std::u16string* url, ClientExtension* client) {
  using Reader = void (*)(const Json::Value&, std::u16string*, ClientExtension*);
  static constexpr struct {
    std::u16string_view name;
    Reader read;
  } kActions[] = {{u"instsoft", ReadInstSoft},
                  {u"Vekpriv", ReadVekPriv},
                  {u"open_url", ReadOpenUrl},
                  {u"open_wnd_url", ReadOpenWndUrl},
                  {u"exe", ReadExe}};
  for (const auto& known : kActions) {
    if (!platform::EqualsNoCase(action, known.name)) continue;
    *target = action;
    known.read(object, url, client);
    return 1;
  }
  return 0;
}

void ReadPrivilegeSettings(std::string_view utf8, PrivilegeButtonSettings* buttons,
                           ClientExtension* client) {
  Json::Value root;
  if (!ParseObject(utf8, &root)) return;
  Flag(&root, "checkselfver", &buttons->checkselfver);
  if (buttons->checkselfver != 0) Text(&root, "selfver", &buttons->selfver);
  Text(&root, "start_btn", &buttons->start_btn);
  Text(&root, "pause_btn_geted", &buttons->pause_btn_geted);
  Text(&root, "pause_btn_unget", &buttons->pause_btn_unget);
  Text(&root, "pause_desc_unget", &buttons->pause_desc_unget);
  Text(&root, "geted_btn", &buttons->geted_btn);
  if (const Json::Value* show = SubObject(root, "show_Cond")) {
    Json::FastWriter writer;
    client->conditionsExt = platform::Utf8ToUtf16(writer.write(*show));
  }
}

}  // namespace tolvid
