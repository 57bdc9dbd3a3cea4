// Cart source assembly and compilation: the prelude and trailer written around a cart's code, the
// limits, the shell words, and starting the loaded cart.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "console/carts/cart_image.h"
#include "console/machine/app_state.h"
#include "console/runtime/flatten.h"
#include "console/machine/runner_state.h"
#include "console/machine/buttons.h"
#include "console/runtime/tokenizer.h"
#include "console/machine/cart.h"
#include "console/gfx/gfx_state.h"
#include "console/machine/random.h"
#include "console/machine/mem.h"
#include "console/machine/state.h"
#include "console/machine/video.h"
#include "lua/lauxlib.h"
#include "vell/sound/audio.h"
#include "vell/platform/platform.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "vell/core/vell.h"
#include "vell/core/strings.h"
#include "vell/files/disk.h"
#include "vell/files/vdisk.h"
#include "vell/core/sha1.h"
#include "vell/net/thread.h"
#include "vell/net/wget.h"
#include "console/print/console_out.h"
#include "console/runtime/code_tabs.h"
#include "console/runtime/errors.h"
#include "console/runtime/run_chain.h"
#include "console/runtime/slice.h"
#include "console/runtime/source.h"
#include "vell/sound/playback.h"
#include "console/runtime/hooks.h"

// L0_cart is the cart's state, L0_command a thread inside it for console commands, and L0
// whichever of the two run_program compiles into and run_slice resumes.
lua_State* L0_cart = nullptr;
lua_State* L0_command = nullptr;
lua_State* L0 = nullptr;
// The assembled chunk handed to luaL_loadstring; assemble_cart_source and the shell-word rewrite
// both write it within its size.
char lua_code_buffer[LUA_CODE_BUFFER_SIZE];

// The prelude: line 1 is the header, everything else stays on line 2 so that cart line k is chunk
// line k + 2. The host functions are captured in locals first, so a cart that overwrites a global
// cannot change what the console's own wrappers call.
const char mirl6_prelude[] =
    "-- mirl-6 header\n"
    "do "
    "local _refund_cpu_=__refund_cpu__ local _pairs=__pairs__ local _ipairs=__ipairs__ local _type=__type "
    "local _tostr=__tostr local _stop=__stop local _print=__print local _printh=__printh "
    "local _tostring=__tostring__ local _load=__load local _stat=stat local _extcmd=__extcmd "
    "local __menuitem=_menuitem local _yielded_to_escape_slice=__yielded_to_escape_slice "
    "local _coresume=__coresume local _select=__select local _superyield=__superyield "
    "local _last_menuitem_index=0 local _last_menuitem_callback=function() end local _mid=mid "
    "local _getmetatable=getmetatable local _get_menu_item_selected=_get_menu_item_selected local _flip=__flip "
    "local function _none() end "
    "_pausemenu=_pausemenu or {} "
    "function menuitem(index_p,label,callback) "
    "if index_p==nil then index_p=_last_menuitem_index end "
    "if callback==nil then callback=_last_menuitem_callback end "
    "if _type(index_p)~=\"number\" then stop(\"bad menuitem index\") end "
    "local index=index_p&0xff if index<1 or index>5 then return end "
    "_pausemenu[index]={label=label,callback=callback} __menuitem(index_p,label) end "
    "function pairs(c) if c==nil then return _none end return _pairs(c) end "
    "function ipairs(c) if c==nil then return _none end return _ipairs(c) end "
    "function all(c) if c==nil or #c==0 then return _none end "
    "local i,li=1,nil if #c>=16 then _refund_cpu_(-16) else _refund_cpu_(-#c) end "
    "return function() if c[i]==li then i=i+1 end while c[i]==nil and i<=#c do i=i+1 end "
    "li=c[i] _refund_cpu_(-17) return li end end "
    "function foreach(c,f) for v in all(c) do f(v) end end "
    "function tostr(...) local n=_select(\"#\",...) if n>=3 then return _tostr(...) end "
    "local a=... local t=_type(a) "
    "if t==\"table\" then local m=_getmetatable(a) "
    "if (_type(m)==\"table\" and m.__tostring) or n>=2 then return _tostring(a) end "
    "elseif t==\"function\" and n>=2 then return _tostring(a) end "
    "return _tostr(...) end "
    "function stop(...) if _select(\"#\",...)==0 then return _stop() end return _stop(tostr((...)),_select(2,...)) end "
    "function print(...) if _select(\"#\",...)==0 then return _print() end return _print(tostr((...)),_select(2,...)) end "
    "function printh(...) if _select(\"#\",...)==0 then return _printh() end "
    "return _printh(tostr((...)),_select(2,...)) end "
    "function load(...) local res=_load(...) flip() local s=_stat(107) "
    "if s>0 then return true end if s==-1 then return false,\"could not find cart\" end "
    "if s==-2 then return false,\"could not fetch cart\" end "
    "if s==-3 then return false,\"could not connect to bbs\" end "
    "if s<0 or res==nil then return false,\"access denied\" end return res end "
    "function extcmd(cmd,...) local res=_extcmd(cmd,...) "
    "if cmd==\"go_back\" or cmd==\"breadcrumb\" then flip() end return res end "
    // The native resume keeps resuming a coroutine the budget stopped and keeps every value.
    "coresume=_coresume "
    "function flip() local continue_menu repeat continue_menu=false "
    "for i=1,5 do local val=_get_menu_item_selected(i) if val then _last_menuitem_index=i "
    "local item=_pausemenu[i] _last_menuitem_callback=item and item.callback "
    "if _last_menuitem_callback then continue_menu=_last_menuitem_callback(val) end "
    "if val&3>0 then continue_menu=true end end end "
    "if continue_menu then extcmd(\"pause\",1) _superyield() end until not continue_menu _flip() end "
    "end "
    "__refund_cpu__=nil __ipairs__=nil __pairs__=nil __tostr=nil __stop=nil __print=nil __printh=nil "
    "__load=nil __extcmd=nil __tostring__=nil __yielded_to_escape_slice=nil __coresume=nil __select=nil "
    "__superyield=nil ";

// The default main loop: _init, the frame rate from _update60, then one frame per flip.
const char mirl6_mainloop_trailer[] =
    "\n _end_of_program=1 "
    "if _init then _init() end "
    "_set_mainloop_exists(0) if _mainloop then _set_mainloop_exists(1) end "
    "if _update60 then _set_fps(60) _update=nil else _set_fps(30) end "
    "if _mainloop==nil and (_draw or _update or _update60) then _set_mainloop_exists(2) "
    "_mainloop=function() while true do "
    "if _update60 then _update_buttons(1) else _update_buttons(2) end "
    "_startframe() local r=stat(7) "
    "if r==60 then _mark_cpu(0) if _update60 then _update60() end "
    "elseif r==30 and _update60 then _update60() _update_buttons(1) _mark_cpu(0) _update60() "
    "elseif r==30 and _update then _mark_cpu(0) _update() "
    "elseif r==15 and _update then _update() _update_buttons(2) _mark_cpu(0) _update() end "
    "_mark_cpu(1) "
    "if _draw then local di,res=0,true while di<stat(11) and res do res=_map_display(di) "
    "if res then res=_draw() end di=di+1 end _map_display(0) end "
    "_mark_cpu(2) _update_framerate() flip() end end end "
    "if _mainloop then _mainloop() end\n";

namespace {

// Ends a command's chunk in place of the main loop, so a typed command runs once and returns.
const char command_trailer[] = "\n _end_of_program = 1 \n";

// The flattened program, read until it is assembled into lua_code_buffer. Kept for the life of the
// program like that buffer: a fresh block per run cost more than the flattening that fills it.
char flattened_source[FLATTEN_BUFFER_SIZE];

struct glyph_default {
  int code;
  const char* value;
};
// Codes 128 to 153 used as one-byte variable names; each is given its listed value only when the
// name is still nil, so a cart's own assignment wins.
constexpr glyph_default glyph_defaults[26] = {
    {128, "0.5"},      {129, "23130.5"},  {130, "20767.5"},  {131, "3"},        {132, "32125.5"},
    {133, "-18402.5"}, {134, "-1632.5"},  {135, "20927.5"},  {136, "-19008.5"}, {137, "-26208.5"},
    {138, "-20192.5"}, {139, "0"},        {140, "-24351.5"}, {141, "-25792.5"}, {142, "4"},
    {143, "-20032.5"}, {144, "-2560.5"},  {145, "1"},        {146, "-20128.5"}, {147, "6943.5"},
    {148, "2"},        {149, "-2624.5"},  {150, "31455.5"},  {151, "5"},        {152, "3855.5"},
    {153, "21845.5"},
};

const char alias_line[] =
    "local time,sub,chr,ord,tostr,tonum,add,del,deli,clip,color,pal,palt,fillp,pget,pset,sget,sset,fget,fset,"
    "circ,circfill,rect,rectfill,oval,ovalfill,line,spr,sspr="
    "time,sub,chr,ord,tostr,tonum,add,del,deli,clip,color,pal,palt,fillp,pget,pset,sget,sset,fget,fset,"
    "circ,circfill,rect,rectfill,oval,ovalfill,line,spr,sspr "
    "local mget,mset,tline,peek,poke,peek2,poke2,peek4,poke4,memcpy,memset,max,min,mid,flr,ceil,cos,sin,atan2,"
    "rand,srand,band,bor,bxor,bnot,shl,shr,lshr,rotl,rotr="
    "mget,mset,tline,peek,poke,peek2,poke2,peek4,poke4,memcpy,memset,max,min,mid,flr,ceil,cos,sin,atan2,"
    "rand,srand,band,bor,bxor,bnot,shl,shr,lshr,rotl,rotr; ";

// A one-line program that is exactly one of these words, or a word, a space and an argument not
// starting with a quote, is rewritten into a call to that word's function.
const char* const short_command[25] = {"help",  "run",           "cls",           "folder", "reboot",
                                       "shutdown", "ls",         "dir",           "mkdir",  "cd",
                                       "load",  "save",          "install_demos", "install_games", "info",
                                       "export", "keyconfig",    "browse",        "import", "login",
                                       "logout", "upload",       "backup",        "reset",  "man"};
struct alias_pair {
  const char* alias;
  const char* word;
};
// man runs as help and dir as ls; any other word is called under its own name.
constexpr alias_pair commandline_alias[2] = {{"man", "help"}, {"dir", "ls"}};

// A bounded writer into a fixed buffer: appends while there is room, remembers an overflow.
struct text_out {
  char* out;
  size_t size;
  size_t len = 0;
  bool overflow = false;
  void add(const char* s, size_t n) {
    if (overflow || n >= size - len) {
      overflow = true;
      return;
    }
    std::memcpy(out + len, s, n);
    len += n;
    out[len] = '\0';
  }
  void add(const char* s) { add(s, std::strlen(s)); }
};

// Either a newline or a carriage return makes a program multi-line, which turns off the shell-word
// rewrite.
bool is_one_line(const char* text) { return std::strchr(text, '\n') == nullptr && std::strchr(text, '\r') == nullptr; }

// A shell word's argument inside a double-quoted string literal: quotes, backslashes and control
// codes escaped, so the argument can never end the literal and run as code.
void add_escaped_argument(text_out& o, const char* arg) {
  // Control codes use Lua's three-digit decimal escape, so a digit after the escape cannot join
  // it: a newline becomes \010, and a"b becomes a\"b.
  for (const char* p = arg; *p; p++) {
    const unsigned char c = static_cast<unsigned char>(*p);
    char esc[8];
    if (c == '"' || c == '\\') {
      esc[0] = '\\';
      esc[1] = char(c);
      o.add(esc, 2);
    } else if (c < 32 || c == 127) {
      std::snprintf(esc, sizeof esc, "\\%03d", c);
      o.add(esc);
    } else {
      o.add(reinterpret_cast<const char*>(&c), 1);
    }
  }
}

// Switches back to the cart's state and marks it running; single_step 1 makes the resume stop
// after one frame.
void clear_resume_words(int single_step) {
  L0 = L0_cart;
  vell_state.audio_silenced = 0;
  runner.cart_running = 1;
  runner.machine_mode = MODE_RUNNING;
  block_buttons();
  app.single_frame_step = single_step;
}

}  // namespace

int32_t assemble_cart_source(const char* code, int global_api, const char* lid, char* out, size_t size) {
  text_out o{out, size};
  out[0] = '\0';
  o.add(mirl6_prelude);
  o.add("(function() ");
  for (const glyph_default& g : glyph_defaults) {
    const char name = char(g.code);
    char stmt[64];
    std::snprintf(stmt, sizeof stmt, "if %c==nil then %c=%s end", name, name, g.value);
    o.add(stmt);
    // The last default gets " ;" before the closing "; end )();".
    o.add(&g == &glyph_defaults[25] ? " ;" : " ");
  }
  o.add("; end )();");
  if (!global_api) o.add(alias_line);
  o.add(";\n");
  // These two lids get " nd=0 " in front of their code on the same line, so line numbers do not
  // move.
  if (lid && (std::strcmp(lid, "19488") == 0 || std::strcmp(lid, "10388") == 0)) o.add(" nd=0 ");
  o.add(code);
  o.add(mirl6_mainloop_trailer);
  return o.overflow ? -1 : int32_t(o.len);
}

lua_State* get_current_L0() { return L0; }

// Any nonzero n selects the command thread; zero selects the cart's state.
lua_State* set_lua_thread(int n) {
  L0 = n ? L0_command : L0_cart;
  return L0;
}

const char* dealias(const char* word) {
  for (const alias_pair& a : commandline_alias)
    if (std::strcmp(word, a.alias) == 0) return a.word;
  return word;
}

// Resume words and the single-step "." are handled first and compile nothing; anything else is
// flattened, checked against the limits (carts only), assembled, possibly rewritten as a shell
// word, and compiled into L0, where run_slice starts it.
void run_program(const char* text, int command) {
  app.cart_has_draw = 0;
  if (!text) text = "";

  if (std::strcmp(text, "resume") == 0 || std::strcmp(text, "resume()") == 0 || std::strcmp(text, "r") == 0) {
    if (L0_cart && app.resumable) clear_resume_words(0);
    else mirl_print_col("nothing to resume", 6);
    return;
  }
  // "." or an empty line while single-stepping resumes one more frame at the cart's full rate.
  if (std::strcmp(text, ".") == 0 || (text[0] == '\0' && app.single_frame_step)) {
    if (L0_cart && app.resumable) {
      clear_resume_words(1);
      runner.current_fps = runner.cart_fps;
    } else {
      mirl_print_col("nothing to resume", 6);
    }
    return;
  }

  app.single_frame_step = 0;
  if (L0) runtime_hook.register_system_api(L0);

  // A program that names the refund hook itself gets no refunds at all.
  runner.refund_enabled = std::strstr(text, "__refund_cpu__") ? 0 : 1;
  runner.cycles_since_flip = 0;
  runner.skipped_frame_cycles = 0;
  app.cart_has_draw = std::strstr(text, " _draw") ? 1 : 0;
  lua_reset_cpu_cycles();
  // The cap for the compile; run_slice sets each frame's own cap.
  lua_set_cpu_cycles_slice_max(0x44444);

  char* flat = flattened_source;
  // A refused include line stops the run before anything is compiled.
  if (mirl6_flatten_includes(text, flat) != 0) {
    runner.error_stop = 1;
    return;
  }

  int32_t count = 0;
  // Character and token limits apply only to cart runs; typed commands are never counted.
  if (!command) {
    const size_t len = std::strlen(flat);
    if (len > size_t(PROGRAM_CHAR_LIMIT)) {
      mirl_print_col("program exceeds char limit", 6);
      mirl_print_2("%d / %d chars\n", int32_t(len), PROGRAM_CHAR_LIMIT);
      runner.error_stop = 1;
      return;
    }
    count = count_tokens(flat);
    if (count > PROGRAM_TOKEN_LIMIT) {
      mirl_print_col("program too large", 6);
      mirl_print_2("%d / %d tokens\n", count, PROGRAM_TOKEN_LIMIT);
      runner.error_stop = 1;
      return;
    }
  }

  L0 = command ? L0_command : L0_cart;
  if (!L0) return;
  lua_reset_call_state_mirl6(L0);

  // The chunk: for a cart the whole assembly, for a command the same without the main loop.
  int32_t n = assemble_cart_source(flat, app.global_api, runner.running_cart_lid, lua_code_buffer,
                                   sizeof lua_code_buffer);
  // The assembly always ends with the main-loop trailer, so n minus its length is where it starts;
  // cutting there leaves a command the same chunk without the loop.
  if (command && n >= 0) {
    // Commands end with their own marker instead of the main loop.
    const size_t trailer = std::strlen(mirl6_mainloop_trailer);
    lua_code_buffer[size_t(n) - trailer] = '\0';
  }
  if (n < 0) {
    // Only a flattened text near the buffer's size can get here; refuse rather than cut.
    mirl_print_col("program exceeds char limit", 6);
    runner.error_stop = 1;
    return;
  }

  // Shell words and the config command rewrite only a one-line program that is not a BBS cart, and
  // a word's argument goes in as an escaped string literal.
  const bool may_rewrite = is_one_line(text) && runner.running_cart_lid[0] == '\0';
  bool rewritten_to_command = false;
  if (may_rewrite) {
    for (const char* w : short_command) {
      const size_t wl = std::strlen(w);
      const char* v = dealias(w);
      text_out o{lua_code_buffer, sizeof lua_code_buffer};
      if (std::strcmp(text, w) == 0) {
        lua_code_buffer[0] = '\0';
        o.add(mirl6_prelude);
        o.add(" ");
        o.add(v);
        o.add("()");
        rewritten_to_command = true;
      } else if (std::strlen(text) >= wl + 2 && std::strncmp(text, w, wl) == 0 && text[wl] == ' ' &&
                 text[wl + 1] != '"') {
        lua_code_buffer[0] = '\0';
        o.add(mirl6_prelude);
        o.add(" ");
        o.add(v);
        o.add("(\"");
        add_escaped_argument(o, text + wl + 1);
        o.add("\")");
        rewritten_to_command = true;
      }
    }
    // The single letter s becomes browse(), compiled without the prelude.
    if (std::strcmp(text, "s") == 0) {
      std::snprintf(lua_code_buffer, sizeof lua_code_buffer, "browse()");
      rewritten_to_command = true;
    }
    if (std::strncmp(text, "config", 6) == 0) {
      const unsigned char c7 = static_cast<unsigned char>(text[6]);
      // "config" alone, or followed by a space, control byte or byte of 128 and above, goes to the
      // config hook; the buffer is emptied so only the trailer compiles. "configx" is left as
      // code.
      if (c7 <= 32 || c7 >= 128) {
        runtime_hook.run_config(c7 ? text + 7 : "");
        lua_code_buffer[0] = '\0';
        rewritten_to_command = true;
      }
    }
  }
  if (command || rewritten_to_command) {
    const size_t len = std::strlen(lua_code_buffer);
    text_out o{lua_code_buffer, sizeof lua_code_buffer, len};
    // A rewritten word typed as a cart run still gets the main-loop trailer; commands get the
    // short one.
    if (rewritten_to_command && !command) o.add(mirl6_mainloop_trailer);
    else o.add(command_trailer);
  }

  pstate.compiling = 1;
  const int status = luaL_loadstring(L0, lua_code_buffer);
  pstate.compiling = 0;
  // A cart is charged 12 bytes per token against the memory limit: 8192 tokens cost 98304.
  runner.code_memory_charge = command ? 0 : count * 12;
  pstate.code_charge = runner.code_memory_charge;

  // On success the compiled chunk is left on L0's stack for run_slice's first resume to start.
  if (status == LUA_OK) {
    block_buttons();
    // Run-state registers are reset only when a run was requested, not for a typed command.
    if (runner.pending_request == REQUEST_RUN) reset_runtime_state();
    runner.machine_mode = MODE_RUNNING;
    runner.cart_running = command ? 0 : 1;
    return;
  }
  const char* message = lua_tostring(L0, -1);
  report_syntax_error(message ? message : "", command);
  // The message is popped so a failed compile leaves nothing on the stack.
  lua_pop(L0, 1);
  runner.error_stop = 1;
}

void run_cart() {
  cart_record* cart = loaded_cart();
  if (!cart || !cart->code) return;
  // The cart's tabs are joined first; code too long for the buffer is refused whole rather than
  // cut.
  if (join_code_tabs(cart->code, CART_CODE_BUFFER) < 0) {
    // Longer than the code buffer: nothing is cut and nothing runs.
    mirl_print_col("program exceeds char limit", 6);
    runner.error_stop = 1;
    return;
  }
  // Parameters waiting from load or a breadcrumb become the running ones, and the waiting copy is
  // cleared so the next run does not inherit them.
  std::memcpy(runner.parameter_string, runner.pending_parameter_string, sizeof runner.parameter_string);
  runner.pending_parameter_string[0] = '\0';
  runner.running_cart_lid[0] = '\0';
  runner.running_filename[0] = '\0';

  char bbs[1024];
  vell_prefix_with_appdata_path("bbs/", bbs);
  const size_t root_len = std::strlen(pstate.root_path);
  // A cart under the app-data bbs folder is known by its lid; one under the root path by the part
  // after the root; anything else by its full path.
  if (bbs[0] && std::strstr(pstate.working_file, bbs)) {
    std::snprintf(runner.running_cart_lid, sizeof runner.running_cart_lid, "%s",
                  get_lid_from_filename(pstate.working_file));
    extpal_glitch_end = 0;
  } else if (root_len && std::strstr(pstate.working_file, pstate.root_path)) {
    const size_t cur_len = std::strlen(pstate.working_file);
    std::snprintf(runner.running_filename, sizeof runner.running_filename, "%s",
                  cur_len >= root_len ? pstate.working_file + root_len : "");
  } else {
    std::snprintf(runner.running_filename, sizeof runner.running_filename, "%s", pstate.working_file);
  }
  vell_debugf("run_cart current_filename: %s running_filename: %s running_cart_lid: %s\n", pstate.working_file,
              runner.running_filename, runner.running_cart_lid);

  pstate.last_reload_file[0] = '\0';
  // A fresh state is built before compiling, so nothing from the previous run survives into this
  // one.
  reset_lua_machine();
  if (!L0_cart) return;
  // Copies 0x4300 bytes from address 0 of the cart into live memory before the code runs.
  mirl6_reload(&pstate, pstate.live_cart, 0, 0, 0x4300);
  std::memset(runner.menu_label, 0, sizeof runner.menu_label);
  std::memset(runner.menu_selected, 0, sizeof runner.menu_selected);
  std::memset(runner.menu_filter, 0, sizeof runner.menu_filter);
  // Seeded from both the millisecond clock and wall-clock time, so two runs rarely share a seed.
  mirl6_srand(uint32_t(vell_get_time()) + uint32_t(std::time(nullptr)));

  run_program(cart->code, 0);

  vell_stop_all_sounds();
  vmusic_stop(0, 0);
  // Both rates start at 30; the trailer's _set_fps raises them for a cart with _update60 once the
  // program starts.
  runner.current_fps = 30;
  runner.cart_fps = 30;
  // An overrun of the program this run replaces (a load or go_back ends its slice mid-frame) must
  // not halve the new cart's frame rate.
  app.frame_overrun = 0;
  for (int i = 0; i < 4; i++) audio_register_store(pstate, i, 0);
  block_buttons();
  hash_cart(cart, runner.running_cart_hash);
  pstate.recent_load_count = 0;
  app.single_frame_step = 0;
  // From here "resume" and "." can continue this cart after it stops.
  app.resumable = 1;
  set_draw_display(0);
}
