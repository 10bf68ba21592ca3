/*
 * Reads the JSON texts that catalogue records carry inside string members and spreads them over
 * the client and button settings. The field readers are templates over two document forms: the
 * embedded-text reader is tried first, and the JSON library's value tree serves the texts it does
 * not take. A target text names an action, and a table picks the reader that fills the url and the
 * settings for it. Flags are read before the groups they switch on. Values are taken from string
 * members only, so anything else leaves a field as it was.
 */
#include "catalogue/client_settings_reader.h"

#include <json/writer.h>

#include "catalogue/catalogue_fields.h"
#include "catalogue/embedded_json.h"
#include "net/json_reply.h"
#include "platform/text.h"

namespace tolvid {
namespace {

// The two document forms the readers run on: the JSON library's value tree,
// and the embedded-text reader's nodes for the texts it takes.
struct JsonCppDoc {
  using Node = Json::Value;
  // A null object gives a null member, so readers can work on a missing sub-object without testing
  // for it. The qualified name is needed because this method hides the free function Member.
  const Node* Member(const Node* object, std::string_view key) const {
    return object == nullptr ? nullptr : tolvid::Member(*object, key);
  }
  static bool IsObject(const Node* n) { return n != nullptr && n->isObject(); }
  // The bytes of a string node; false for any other kind.
  static bool Bytes(const Node* n, std::string_view* out) {
    // Only strings pass, so callers never see a number or boolean converted to text. The view
    // covers the full length, embedded NULs included, and points into the node, so it lasts only
    // as long as the value tree.
    if (n == nullptr || !n->isString()) return false;
    const char* begin = nullptr;
    const char* end = nullptr;
    *out = n->getString(&begin, &end) && begin != nullptr
               ? std::string_view(begin, static_cast<size_t>(end - begin))
               : std::string_view();
    return true;
  }
};

struct EmbeddedDoc {
  using Node = CEmbeddedJson::Node;
  // Held by reference: the parsed document has to outlive this wrapper and the nodes taken from
  // it.
  const CEmbeddedJson& json;
  const Node* Member(const Node* object, std::string_view key) const {
    return json.Member(object, key);
  }
  static bool IsObject(const Node* n) {
    return n != nullptr && n->kind == CEmbeddedJson::Kind::kObject;
  }
  static bool Bytes(const Node* n, std::string_view* out) {
    if (n == nullptr || n->kind != CEmbeddedJson::Kind::kString) return false;
    *out = n->text;
    return true;
  }
};

// A text setting up to its first NUL, where the records and data files that
// carry it end it.
template <class D>
void Text(const D& d, const typename D::Node* object, std::string_view key, std::u16string* out) {
  std::string_view bytes;
  // A missing member or one that is not a string leaves `out` alone. Without a NUL, find gives
  // npos and substr keeps the whole text.
  if (D::Bytes(d.Member(object, key), &bytes)) {
    *out = platform::Utf8ToUtf16(bytes.substr(0, bytes.find('\0')));
  }
}

// Sets a flag to exactly 0 or 1: "1" gives 1, "0" and "2" give 0. A bare JSON 1 is not a string
// and changes nothing, so `silent`, which starts at 1, is turned off only by a string with another
// number.
template <class D>
void Flag(const D& d, const typename D::Node* object, std::string_view key, int32_t* out) {
  std::string_view bytes;
  if (D::Bytes(d.Member(object, key), &bytes)) *out = AtoiClamped(bytes) == 1 ? 1 : 0;
}

// Takes the number from a string member: "640" sets 640, while a bare JSON 640 leaves the default.
template <class D>
void Number(const D& d, const typename D::Node* object, std::string_view key, int32_t* out) {
  std::string_view bytes;
  if (D::Bytes(d.Member(object, key), &bytes)) *out = AtoiClamped(bytes);
}

// A nested parameter object: the member when it is an object. An absent
// member reads as an empty object, which changes nothing, so both give the
// same result; any other kind is skipped.
template <class D>
const typename D::Node* SubObject(const D& d, const typename D::Node* object,
                                  std::string_view key) {
  const typename D::Node* value = d.Member(object, key);
  return D::IsObject(value) ? value : nullptr;
}

// The "commdownparam" keys of "instsoft" and "Vekpriv".
template <class D>
void ReadDownloadParams(const D& d, const typename D::Node* o, std::u16string* url,
                        ClientExtension* c) {
  // May be null when the group is missing; the reads below then find nothing and keep every field.
  const typename D::Node* down = SubObject(d, o, "commdownparam");
  Flag(d, down, "silent", &c->silent);
  Text(d, down, "updateid", &c->updateid);
  Text(d, down, "sectionid", &c->sectionid);
  Text(d, down, "productname", &c->productname);
  Text(d, down, "from", &c->from);
  Text(d, down, "updatetype", &c->updatetype);
  Text(d, down, "exearg", &c->exearg);
  // This value goes to the caller's url and not into the record. If it is absent, the url stays as
  // the caller left it.
  Text(d, down, "checkpath", url);
  Text(d, down, "InstallDesc", &c->InstallDesc);
}

// The "tolviconparam" keys every action reads once its icon flag is set.
template <class D>
void ReadIconParams(const D& d, const typename D::Node* o, ClientExtension* c) {
  // Callers read "needshowicon" before they come here, since the flag decides whether the icon
  // group is looked at. With the flag at 0 the icon fields keep their values even if the group is
  // present.
  if (c->needshowicon == 0) return;
  const typename D::Node* icon = SubObject(d, o, "tolviconparam");
  Number(d, icon, "index", &c->index);
  Text(d, icon, "finishicon", &c->finishicon);
  Text(d, icon, "unfinishicon", &c->unfinishicon);
  Text(d, icon, "finishtip", &c->finishtip);
  Text(d, icon, "unfinishtip", &c->unfinishtip);
}

// The download group is read unconditionally here, whereas ReadVekPriv asks for a flag first. The
// run parameter is taken only when its flag is set.
template <class D>
void ReadInstSoft(const D& d, const typename D::Node* o, std::u16string* url, ClientExtension* c) {
  ReadDownloadParams(d, o, url, c);
  Flag(d, o, "needrunexe", &c->needrunexe);
  if (c->needrunexe != 0) Text(d, o, "runexeparam", &c->runexeparam);
}

template <class D>
void ReadVekPriv(const D& d, const typename D::Node* o, std::u16string* url, ClientExtension* c) {
  Flag(d, o, "needshowunactive", &c->needshowunactive);
  Flag(d, o, "needVekAccount", &c->needVekAccount);
  Flag(d, o, "needinstallsoft", &c->needinstallsoft);
  Flag(d, o, "needgetpriv", &c->needgetpriv);
  Flag(d, o, "needrunexe", &c->needrunexe);
  Flag(d, o, "needcheckver", &c->needcheckver);
  Flag(d, o, "neednotifywnd", &c->neednotifywnd);
  Flag(d, o, "needdownright", &c->needdownright);
  Flag(d, o, "needusertaskid", &c->needusertaskid);
  Flag(d, o, "needVekuserinfo", &c->needVekuserinfo);
  Flag(d, o, "needcommuserinfo", &c->needcommuserinfo);
  Flag(d, o, "needactive", &c->needactive);
  Flag(d, o, "needinstallrun", &c->needinstallrun);
  Flag(d, o, "needshowicon", &c->needshowicon);
  // The groups depend on flags read above, so the order must stay. With "needinstallsoft" at "0",
  // a "commdownparam" object is ignored and the url gets no value from it.
  if (c->needinstallsoft != 0) ReadDownloadParams(d, o, url, c);
  if (c->needcheckver != 0) Text(d, SubObject(d, o, "checkverparam"), "ver", &c->ver);
  if (c->needrunexe != 0) Text(d, o, "runexeparam", &c->runexeparam);
  ReadIconParams(d, o, c);
}

// "exe" reads the keys of "open_url" in the same order.
template <class D>
void ReadOpenUrl(const D& d, const typename D::Node* o, std::u16string* url, ClientExtension* c) {
  Text(d, o, "urlparam", url);
  Flag(d, o, "needfinishtask", &c->needfinishtask);
  Flag(d, o, "needfinishtogetprofile", &c->needfinishtogetprofile);
  // The finish and unfinish parameters share the fields that the download actions use for update
  // and section ids. What these two fields hold therefore depends on the action named in the
  // target.
  Text(d, o, "finishparam", &c->updateid);
  Text(d, o, "unfinishparam", &c->sectionid);
  Flag(d, o, "needshowicon", &c->needshowicon);
  ReadIconParams(d, o, c);
}

template <class D>
void ReadOpenWndUrl(const D& d, const typename D::Node* o, std::u16string* url,
                    ClientExtension* c) {
  Text(d, o, "urlparam", url);
  Text(d, o, "finishparam", &c->updateid);
  Text(d, o, "unfinishparam", &c->sectionid);
  Number(d, o, "wndwidth", &c->wndwidth);
  Number(d, o, "wndheight", &c->wndheight);
  // The window title is kept in productname, a field that the download actions fill from their own
  // "productname" member.
  Text(d, o, "title", &c->productname);
  Flag(d, o, "needfinishtask", &c->needfinishtask);
  Flag(d, o, "needshowicon", &c->needshowicon);
  ReadIconParams(d, o, c);
}

// Finds the action by name, ignoring case, and runs its reader. Returns 1 for a known action and 0
// otherwise; in the second case target, url and settings are not touched here.
template <class D>
int32_t ReadAction(const D& d, std::u16string* target, std::u16string_view action,
                   const typename D::Node* o, std::u16string* url, ClientExtension* c) {
  using Reader = void (*)(const D&, const typename D::Node*, std::u16string*, ClientExtension*);
  // The table holds the readers instantiated for this document form, so both forms share one list
  // of names. A new action needs a row here and a reader with the same signature.
  static constexpr struct {
    std::u16string_view name;
    Reader read;
  } kActions[] = {{u"instsoft", ReadInstSoft<D>},
                  {u"Vekpriv", ReadVekPriv<D>},
                  {u"open_url", ReadOpenUrl<D>},
                  {u"open_wnd_url", ReadOpenWndUrl<D>},
                  {u"exe", ReadOpenUrl<D>}};
  for (const auto& known : kActions) {
    if (!platform::EqualsNoCase(action, known.name)) continue;
    *target = action;
    known.read(d, o, url, c);
    return 1;
  }
  return 0;
}

// Reads the settings of an "extends_client" text over whatever the record already holds. Only
// members that are present as strings replace earlier values.
template <class D>
void ReadExtension(const D& d, const typename D::Node* root, ClientExtension* client) {
  Text(d, root, "plugin", &client->plugin);
  Text(d, root, "plugin_subpath", &client->plugin_subpath);
  Flag(d, root, "needshowicon", &client->needshowicon);
  // The test is on the record's flag, which an action read earlier may have set. A text without
  // "needshowicon" can thus still supply the icon group, which here has two more texts than
  // ReadIconParams takes.
  if (client->needshowicon != 0) {
    const typename D::Node* icon = SubObject(d, root, "tolviconparam");
    Number(d, icon, "index", &client->index);
    Text(d, icon, "finishicon", &client->finishicon);
    Text(d, icon, "unfinishicon", &client->unfinishicon);
    Text(d, icon, "finishtip", &client->finishtip);
    Text(d, icon, "unfinishtip", &client->unfinishtip);
    Text(d, icon, "icon_prompt_tip", &client->icon_prompt_tip);
    Text(d, icon, "priv_exe_path", &client->priv_exe_path);
  }
  Text(d, root, "family", &client->family);
  Text(d, root, "ext", &client->ext);
}

template <class D>
int32_t ReadTarget(const D& d, const typename D::Node* root, std::u16string* target,
                   std::u16string* url, ClientExtension* client) {
  std::u16string action;
  Text(d, root, "target", &action);
  // Without an action name the url keeps its JSON text. Past this point it is cleared even if the
  // action turns out to be unknown, so the action's reader starts from an empty url.
  if (action.empty()) return 0;
  url->clear();
  return ReadAction(d, target, action, root, url, client);
}

bool ParseObject(std::string_view utf8, Json::Value* root) {
  // Valid JSON is not enough: an array or a bare value is refused as well.
  return ParseJson(utf8, root) && root->isObject();
}

}  // namespace

// Applies the settings text to `client`. The result is 0 in every case, so it does not tell
// whether anything was read.
int32_t ReadExtendsClient(std::string_view utf8, ClientExtension* client) {
  CEmbeddedJson embedded;
  if (embedded.Parse(utf8)) {
    const EmbeddedDoc doc{embedded};
    // Once the embedded reader has taken the text its answer is final: a root that is not an
    // object ends the read without a second try through the library.
    if (EmbeddedDoc::IsObject(embedded.root())) ReadExtension(doc, embedded.root(), client);
    return 0;
  }
  Json::Value root;
  if (ParseObject(utf8, &root)) ReadExtension(JsonCppDoc{}, &root, client);
  return 0;
}

// Returns 1 only when the text is an object naming a known action. If it is not an object at all,
// target and url both stay as they were.
int32_t ReadTargetJson(std::u16string* target, std::string_view url_utf8, std::u16string* url,
                       ClientExtension* client) {
  CEmbeddedJson embedded;
  if (embedded.Parse(url_utf8)) {
    const EmbeddedDoc doc{embedded};
    if (!EmbeddedDoc::IsObject(embedded.root())) return 0;
    return ReadTarget(doc, embedded.root(), target, url, client);
  }
  Json::Value root;
  if (!ParseObject(url_utf8, &root)) return 0;
  return ReadTarget(JsonCppDoc{}, &root, target, url, client);
}

// For callers that already have the action name and its parsed object. Unlike ReadTargetJson it
// does not clear the url first, so an action without a url value keeps the caller's.
int32_t ReadClientAction(std::u16string* target, std::u16string_view action,
                         const Json::Value& object, std::u16string* url, ClientExtension* client) {
  return ReadAction(JsonCppDoc{}, target, action, &object, url, client);
}

void ReadPrivilegeSettings(std::string_view utf8, PrivilegeButtonSettings* buttons,
                           ClientExtension* client) {
  // The show condition is written back by the JSON library's writer, so
  // this text always goes through the library's value tree.
  Json::Value root;
  // A text that is not a JSON object leaves the buttons and the client settings unchanged.
  if (!ParseObject(utf8, &root)) return;
  const JsonCppDoc d;
  Flag(d, &root, "checkselfver", &buttons->checkselfver);
  // The version text is read only with its flag set, so the flag has to come first.
  if (buttons->checkselfver != 0) Text(d, &root, "selfver", &buttons->selfver);
  Text(d, &root, "start_btn", &buttons->start_btn);
  Text(d, &root, "pause_btn_geted", &buttons->pause_btn_geted);
  Text(d, &root, "pause_btn_unget", &buttons->pause_btn_unget);
  Text(d, &root, "pause_desc_unget", &buttons->pause_desc_unget);
  Text(d, &root, "geted_btn", &buttons->geted_btn);
  // Only an object is written back; any other kind keeps the earlier conditionsExt. FastWriter
  // puts the document on one line and ends it with a line feed, which becomes part of the stored
  // text.
  if (const Json::Value* show = SubObject(d, &root, "show_Cond")) {
    Json::FastWriter writer;
    client->conditionsExt = platform::Utf8ToUtf16(writer.write(*show));
  }
}

}  // namespace tolvid
