// The item sequences of the catalogue records in the data files and the
// segments. The writers take any sink with PutInt and PutString (a save-mode
// CSerializeArchive or a CProcShareData), so a file record and its
// published form cannot drift apart; the readers fill a fresh record from a
// load-mode archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/message_definition.h"
#include "catalogue/privilege_definition.h"
#include "catalogue/task_definition.h"
#include "conditions/condition_record.h"
#include "stores/serialize_archive.h"

namespace tolvid::items {

// True while the archive has bytes left and no item failed: a count read
// from a file is only trusted that far.
inline bool More(const CSerializeArchive& archive) {
  // Both tests are needed: GetString at the end of the payload returns false without setting the
  // error flag. With a count of 1,000,000 in a short file, the position test ends the loop once
  // the bytes run out.
  return !archive.error() && archive.position() < archive.limit();
}

// An empty text still takes 8 bytes: the count 2, one zero unit and 2 bytes of padding, so three
// of them take 24.
template <class Sink>
void PutEmptyTexts(Sink& sink, int count) {
  for (int i = 0; i < count; ++i) sink.PutString(u"");
}
template <class Sink>
void PutZeros(Sink& sink, int count) {
  for (int i = 0; i < count; ++i) sink.PutInt(0);
}
// Reads and drops texts to move the position past them; the count must equal the one given to
// PutEmptyTexts, or every later item is read from the wrong place.
inline void SkipTexts(CSerializeArchive& archive, int count) {
  std::u16string discarded;
  for (int i = 0; i < count; ++i) archive.GetString(&discarded);
}
inline void SkipInts(CSerializeArchive& archive, int count) {
  for (int i = 0; i < count; ++i) archive.GetInt();
}

template <class Sink>
void PutConditions(Sink& sink, const std::vector<ConditionRecord>& list) {
  // The count is written even for an empty list, which then takes just these 4 bytes. Seven items
  // follow per condition, in the order GetConditions reads them.
  sink.PutInt(static_cast<int32_t>(list.size()));
  for (const ConditionRecord& c : list) {
    sink.PutInt(c.cid);
    sink.PutInt(c.type);
    sink.PutString(c.path);
    sink.PutString(c.filename);
    sink.PutString(c.reserved);
    sink.PutString(c.op);
    sink.PutString(c.value);
  }
}

// A positive count replaces the list; 0 or less leaves it as it is.
inline void GetConditions(CSerializeArchive& archive, std::vector<ConditionRecord>* list) {
  const int32_t count = archive.GetInt();
  if (count <= 0) return;
  list->clear();
  // More is asked once per record, not per field, so a payload that ends inside a condition still
  // adds that condition, with the texts it could not read left as constructed.
  for (int32_t i = 0; i < count && More(archive); ++i) {
    ConditionRecord c;
    c.cid = archive.GetInt();
    c.type = archive.GetInt();
    archive.GetString(&c.path);
    archive.GetString(&c.filename);
    archive.GetString(&c.reserved);
    archive.GetString(&c.op);
    archive.GetString(&c.value);
    list->push_back(std::move(c));
  }
}

// The task record; the condition list only in the data file.
template <class Sink>
void PutTask(Sink& sink, int32_t id, const TaskDefinition& t, bool with_conditions) {
  const ClientExtension& x = t.client;
  sink.PutInt(id);
  // Items carry no names or tags; position alone tells them apart. A field moved, added or dropped
  // here needs the same change in GetTask, and files already written would then be misread.
  for (int32_t v : {t.exp, t.display, t.hasExpRank, t.limit, t.dependtask}) sink.PutInt(v);
  for (int32_t v : {x.needshowunactive, x.needVekAccount, x.needinstallsoft, x.needgetpriv,
                    x.needrunexe, x.needcheckver, x.neednotifywnd, x.needdownright,
                    x.needusertaskid, x.needVekuserinfo, x.needcommuserinfo, x.needactive,
                    x.needinstallrun, x.needfinishtask, x.needfinishtogetprofile, x.silent})
    sink.PutInt(v);
  // Pointers are listed because a braced list of strings would copy each one. The 22 integers
  // before this point put the length count of tip 88 bytes into the record; later offsets depend
  // on the text lengths.
  for (const std::u16string* s : {&t.tip, &t.cnname, &t.intro, &t.getcondition, &t.getdate, &t.desc,
                                  &t.conditionsor, &t.target, &t.url, &t.imgb})
    sink.PutString(*s);
  for (const std::u16string* s : {&x.updateid, &x.sectionid, &x.productname, &x.from, &x.updatetype,
                                  &x.exearg, &x.reserved_text, &x.ver, &x.runexeparam})
    sink.PutString(*s);
  sink.PutString(t.md5);
  for (int32_t v : {x.wndwidth, x.wndheight, x.needshowicon, x.index}) sink.PutInt(v);
  for (const std::u16string* s : {&x.finishtip, &x.unfinishtip, &x.finishicon, &x.unfinishicon,
                                  &x.icon_prompt_tip, &x.InstallDesc, &x.conditionsExt})
    sink.PutString(*s);
  sink.PutInt(static_cast<int32_t>(t.expRankList.size()));
  for (const std::u16string& s : t.expRankList) sink.PutString(s);
  // Without conditions not even their count is written, so ext directly follows the last rank
  // text. GetTask cannot read that form back.
  if (with_conditions) PutConditions(sink, t.conditionList);
  for (const std::u16string* s : {&x.ext, &x.plugin, &x.plugin_subpath, &x.family})
    sink.PutString(*s);
  PutEmptyTexts(sink, 3);
  sink.PutInt(t.limitday);
  // GetString refuses a text whose bytes reach the very end of the payload. Closing the record
  // with integers keeps its texts clear of that limit even when it is the last thing in the
  // payload.
  PutZeros(sink, 3);
}

// Fills a fresh task from the archive; returns its id.
inline int32_t GetTask(CSerializeArchive& a, TaskDefinition* t) {
  // The results of GetString are dropped: a bad block shows only in the archive's error flag, and
  // the id is returned either way, so the caller has to look at the archive before relying on the
  // task.
  ClientExtension& x = t->client;
  const int32_t id = a.GetInt();
  for (int32_t* v : {&t->exp, &t->display, &t->hasExpRank, &t->limit, &t->dependtask})
    *v = a.GetInt();
  for (int32_t* v : {&x.needshowunactive, &x.needVekAccount, &x.needinstallsoft, &x.needgetpriv,
                     &x.needrunexe, &x.needcheckver, &x.neednotifywnd, &x.needdownright,
                     &x.needusertaskid, &x.needVekuserinfo, &x.needcommuserinfo, &x.needactive,
                     &x.needinstallrun, &x.needfinishtask, &x.needfinishtogetprofile, &x.silent})
    *v = a.GetInt();
  for (std::u16string* s : {&t->tip, &t->cnname, &t->intro, &t->getcondition, &t->getdate, &t->desc,
                            &t->conditionsor, &t->target, &t->url, &t->imgb})
    a.GetString(s);
  for (std::u16string* s : {&x.updateid, &x.sectionid, &x.productname, &x.from, &x.updatetype,
                            &x.exearg, &x.reserved_text, &x.ver, &x.runexeparam})
    a.GetString(s);
  a.GetString(&t->md5);
  for (int32_t* v : {&x.wndwidth, &x.wndheight, &x.needshowicon, &x.index}) *v = a.GetInt();
  for (std::u16string* s : {&x.finishtip, &x.unfinishtip, &x.finishicon, &x.unfinishicon,
                            &x.icon_prompt_tip, &x.InstallDesc, &x.conditionsExt})
    a.GetString(s);
  const int32_t ranks = a.GetInt();
  // A count of 0 or less leaves the list as it was, which is empty only if the caller passed a
  // fresh task.
  if (ranks > 0) {
    t->expRankList.clear();
    for (int32_t i = 0; i < ranks && More(a); ++i) {
      std::u16string text;
      a.GetString(&text);
      t->expRankList.push_back(std::move(text));
    }
  }
  // Read unconditionally, so this function matches PutTask only when with_conditions was true.
  GetConditions(a, &t->conditionList);
  for (std::u16string* s : {&x.ext, &x.plugin, &x.plugin_subpath, &x.family}) a.GetString(s);
  // These placeholders must be passed before limitday is read; otherwise it would receive the
  // first empty text's length count, 2.
  SkipTexts(a, 3);
  t->limitday = a.GetInt();
  // Leaves the position just after the record, so that a following record's id is not taken from
  // one of these zeros.
  SkipInts(a, 3);
  return id;
}

// The privilege record; the condition list only in the data file.
template <class Sink>
void PutPriv(Sink& sink, int32_t id, const PrivilegeDefinition& p, bool with_conditions) {
  const ClientExtension& x = p.client;
  const PrivilegeButtonSettings& b = p.buttons;
  sink.PutInt(id);
  sink.PutInt(p.display);
  for (const std::u16string* s : {&p.cnname, &p.intro, &p.getcondition, &p.getdate, &p.desc,
                                  &p.conditionsor, &p.target, &p.url, &p.imgb})
    sink.PutString(*s);
  // Fourteen flags against sixteen in the task record: needfinishtask and needfinishtogetprofile
  // are not stored for a privilege, so the two lists cannot be swapped for one another.
  for (int32_t v :
       {x.needshowunactive, x.needVekAccount, x.needinstallsoft, x.needgetpriv, x.needrunexe,
        x.needcheckver, x.neednotifywnd, x.needdownright, x.needusertaskid, x.needVekuserinfo,
        x.needcommuserinfo, x.needactive, x.needinstallrun, x.silent})
    sink.PutInt(v);
  for (const std::u16string* s : {&x.updateid, &x.sectionid, &x.productname, &x.from, &x.updatetype,
                                  &x.exearg, &x.reserved_text, &x.ver, &x.runexeparam})
    sink.PutString(*s);
  sink.PutString(p.md5);
  sink.PutString(p.getlimit);
  sink.PutInt(b.checkselfver);
  for (const std::u16string* s : {&b.selfver, &b.start_btn, &b.pause_btn_geted, &b.pause_btn_unget,
                                  &b.pause_desc_unget, &b.geted_btn})
    sink.PutString(*s);
  sink.PutInt(x.needshowicon);
  sink.PutInt(x.index);
  // priv_exe_path sits between icon_prompt_tip and InstallDesc here and has no place in the task
  // record.
  for (const std::u16string* s :
       {&x.finishtip, &x.unfinishtip, &x.finishicon, &x.unfinishicon, &x.icon_prompt_tip,
        &x.priv_exe_path, &x.InstallDesc, &x.conditionsExt})
    sink.PutString(*s);
  if (with_conditions) PutConditions(sink, p.conditionList);
  for (const std::u16string* s : {&x.ext, &x.plugin, &x.plugin_subpath, &x.family})
    sink.PutString(*s);
  PutEmptyTexts(sink, 3);
  // Four zeros stand where a task has limitday and three zeros, so both kinds of record end in 16
  // bytes of integers after the empty texts.
  PutZeros(sink, 4);
}

// Reads what PutPriv writes with its conditions included, item for item. Fields of the client
// extension that PutPriv leaves out, such as needfinishtask, keep the values the caller's record
// came with.
inline int32_t GetPriv(CSerializeArchive& a, PrivilegeDefinition* p) {
  ClientExtension& x = p->client;
  PrivilegeButtonSettings& b = p->buttons;
  const int32_t id = a.GetInt();
  p->display = a.GetInt();
  for (std::u16string* s : {&p->cnname, &p->intro, &p->getcondition, &p->getdate, &p->desc,
                            &p->conditionsor, &p->target, &p->url, &p->imgb})
    a.GetString(s);
  for (int32_t* v :
       {&x.needshowunactive, &x.needVekAccount, &x.needinstallsoft, &x.needgetpriv, &x.needrunexe,
        &x.needcheckver, &x.neednotifywnd, &x.needdownright, &x.needusertaskid, &x.needVekuserinfo,
        &x.needcommuserinfo, &x.needactive, &x.needinstallrun, &x.silent})
    *v = a.GetInt();
  for (std::u16string* s : {&x.updateid, &x.sectionid, &x.productname, &x.from, &x.updatetype,
                            &x.exearg, &x.reserved_text, &x.ver, &x.runexeparam})
    a.GetString(s);
  a.GetString(&p->md5);
  a.GetString(&p->getlimit);
  b.checkselfver = a.GetInt();
  for (std::u16string* s : {&b.selfver, &b.start_btn, &b.pause_btn_geted, &b.pause_btn_unget,
                            &b.pause_desc_unget, &b.geted_btn})
    a.GetString(s);
  x.needshowicon = a.GetInt();
  x.index = a.GetInt();
  for (std::u16string* s : {&x.finishtip, &x.unfinishtip, &x.finishicon, &x.unfinishicon,
                            &x.icon_prompt_tip, &x.priv_exe_path, &x.InstallDesc, &x.conditionsExt})
    a.GetString(s);
  GetConditions(a, &p->conditionList);
  for (std::u16string* s : {&x.ext, &x.plugin, &x.plugin_subpath, &x.family}) a.GetString(s);
  SkipTexts(a, 3);
  SkipInts(a, 4);
  return id;
}

// The message record of the data file (with its conditions).
inline void PutMessageFile(CSerializeArchive& sink, int32_t id, const MessageDefinition& m) {
  sink.PutInt(id);
  sink.PutInt(m.taskid);
  for (const std::u16string* s : {&m.tit, &m.desc, &m.target, &m.url}) sink.PutString(*s);
  // Each 64-bit time goes out as two integers, low half first: 4294967298 becomes 2, then 1. The
  // unsigned cast makes the shift fill with zeros, and a negative time still comes back unchanged
  // through Join.
  for (int64_t v : {m.starttime, m.endtime}) {
    sink.PutInt(static_cast<int32_t>(static_cast<uint64_t>(v)));
    sink.PutInt(static_cast<int32_t>(static_cast<uint64_t>(v) >> 32));
  }
  sink.PutInt(m.type);
  sink.PutString(m.md5);
  PutConditions(sink, m.conditionList);
  PutEmptyTexts(sink, 4);
  PutZeros(sink, 4);
}

// The low half passes through uint32_t so that its sign bit is not spread over the high half: low
// -1 with high 0 gives 4294967295, where a plain widening would give -1.
inline int64_t Join(int32_t low, int32_t high) {
  return static_cast<int64_t>((uint64_t{static_cast<uint32_t>(high)} << 32) |
                              static_cast<uint32_t>(low));
}

inline int32_t GetMessage(CSerializeArchive& a, MessageDefinition* m) {
  const int32_t id = a.GetInt();
  m->taskid = a.GetInt();
  for (std::u16string* s : {&m->tit, &m->desc, &m->target, &m->url}) a.GetString(s);
  // The halves are read into named values first because C++ does not fix the order in which
  // function arguments are evaluated; two GetInt calls inside one Join call could swap them.
  const int32_t start_low = a.GetInt();
  const int32_t start_high = a.GetInt();
  const int32_t end_low = a.GetInt();
  const int32_t end_high = a.GetInt();
  m->starttime = Join(start_low, start_high);
  m->endtime = Join(end_low, end_high);
  m->type = a.GetInt();
  a.GetString(&m->md5);
  GetConditions(a, &m->conditionList);
  // Passes the four empty texts, then the four zeros, that PutMessageFile appends; both counts
  // differ in part from the other records, which have three texts.
  SkipTexts(a, 4);
  SkipInts(a, 4);
  return id;
}

}  // namespace tolvid::items
