// The client-side settings of a task or privilege definition: which plug-in or
// program it belongs to, how an install or update runs, which page or window
// opens, and the icons and tips of the finished and unfinished states. Only
// `needfinishtogetprofile` and `conditionsExt` are read inside the library;
// the rest is saved and published for the client processes.
#pragma once

#include <cstdint>
#include <string>

namespace tolvid {

// Member order is the order of the data files and segments; flags are 0 or 1.
struct ClientExtension {
  int32_t needshowunactive = 0;
  int32_t needVekAccount = 0;
  int32_t needinstallsoft = 0;
  int32_t needgetpriv = 0;
  int32_t needrunexe = 0;
  int32_t needcheckver = 0;
  int32_t neednotifywnd = 0;
  int32_t needdownright = 0;
  int32_t needusertaskid = 0;
  int32_t needVekuserinfo = 0;
  int32_t needcommuserinfo = 0;
  int32_t needactive = 0;
  int32_t needinstallrun = 0;
  int32_t needfinishtask = 1;
  int32_t needfinishtogetprofile = 0;
  int32_t silent = 1;
  std::u16string updateid;
  std::u16string sectionid;
  std::u16string productname;
  std::u16string from;
  std::u16string updatetype;
  std::u16string exearg;
  std::u16string reserved_text;
  std::u16string ver;
  std::u16string runexeparam;
  int32_t wndwidth = 0;
  int32_t wndheight = 0;
  int32_t needshowicon = 0;
  int32_t index = -1;
  std::u16string finishtip;
  std::u16string unfinishtip;
  std::u16string finishicon;
  std::u16string unfinishicon;
  std::u16string icon_prompt_tip;
  std::u16string priv_exe_path;
  std::u16string InstallDesc;
  // A task's "conditions_ext" text; a privilege's show condition (a
  // condition document as compact JSON text).
  std::u16string conditionsExt;
  std::u16string plugin;
  std::u16string plugin_subpath;
  std::u16string ext;
  std::u16string family;
};

}  // namespace tolvid
