// The application's settings: the table of them, the line reader the library hands every foreign
// line of config.txt to, and the writer of the application's section.
#include "console/app/settings.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "console/app/app.h"
#include "console/machine/runner_state.h"
#include "console/capture/video.h"
#include "console/carts/loader.h"
#include "console/machine/state.h"
#include "vell/core/vell.h"
#include "vell/core/mem.h"
#include "vell/core/strings.h"
#include "vell/core/vell.h"
#include "vell/files/disk.h"
#include "vell/text/vtext.h"

namespace {

// The user's volume: the library's sound volume follows it unless the sound is muted.
void follow_volume() {
  // A stored volume of 0 means muted, so while muted the library's volume stays 0 whatever the
  // user volume becomes.
  if (vell_config_load_word(vconfig.sound_volume) != 0) vell_config_store_word(vconfig.sound_volume, app.volume);
}

// The cart readers ask the library's own setting.
void follow_accept_future() { vconfig.accept_future = app.accept_future; }

// Every code tab's tab stop: the width in spaces of four pixels, at most four.
void retab() {
  // app.tab_width is capped at 4 before multiplying: 2 gives a stop of 8, and the command's
  // maximum of 8 still gives 16.
  const int32_t stop = 4 * (app.tab_width < 4 ? app.tab_width : 4);
  for (vell_vtext* tab : runner.code_tabs)
    if (tab) tab->tab_width = stop;
}

#ifdef MIRL6_PLATFORM_RPI
constexpr in_file kGpioInFile = in_file::read_write;
#else
constexpr in_file kGpioInFile = in_file::read_only;  // read everywhere, written only where there is GPIO
#endif

// Help rows for the config command: text rows carry fixed lines, value rows a format with %d for
// number commands or %s for on_off ones.
constexpr help_line volume_help[] = {{help_kind::text, "val: 8 quiet .. 256 loud", 12},
                                     {help_kind::value, "current volume: %d", 6}};
constexpr help_line gif_len_help[] = {{help_kind::value, "current gif_len: %d", 6}};
constexpr help_line gif_reset_mode_help[] = {{help_kind::text, " 0: don't reset after recording", 12},
                                             {help_kind::text, " 1: reset after each recording", 12},
                                             {help_kind::text, "", 6},
                                             {help_kind::value, "current gif_reset_mode: %d", 6}};
constexpr help_line gif_scale_help[] = {{help_kind::value, "current gif_scale: %d", 6}};
constexpr help_line screenshot_scale_help[] = {{help_kind::value, "current screenshot_scale: %d", 6}};
constexpr help_line tab_width_help[] = {{help_kind::value, "current tab_width: %d", 6}};
constexpr help_line draw_tabs_help[] = {{help_kind::text, "", 6},
                                        {help_kind::text, "when on, tab characters are ", 6},
                                        {help_kind::text, "drawn in the code editor.", 6},
                                        {help_kind::text, "", 6},
                                        {help_kind::value, "current setting: %s", 12},
                                        {help_kind::text, "", 6}};
constexpr help_line browse_filter_help[] = {{help_kind::text, "", 6},
                                            {help_kind::text, "when on, cartridges tagged as", 6},
                                            {help_kind::text, "mature will not be downloaded.", 6},
                                            {help_kind::text, "", 6},
                                            {help_kind::value, "filter is currently: %s", 12},
                                            {help_kind::text, "", 6}};
constexpr help_line theme_help[] = {{help_kind::text, "", 6},
                                    {help_kind::text, "available themes:", 12},
                                    {help_kind::choices, nullptr, 6},
                                    {help_kind::text, "", 6}};
// Theme words and the gui_theme numbers they set; 2 can still come from config.txt but has no word
// here.
constexpr setting_choice themes[] = {{"auto", 0}, {"blue", 1}, {"classic", 3}};

using enum setting_kind;

// One row per setting, in the order the writer emits them: key is the config.txt word, number or
// text points at the value, comment and end are written around the line, follow runs after each
// read, and command holds the config command's word, range and help. A command range can differ
// from option_lo..option_hi, as volume's 8..256 against 0..256. The keyless last row is skipped by
// reader and writer and is reachable only through its command.
constexpr app_setting settings[] = {
    {.key = "volume", .number = &app.volume, .comment = "// audio volume: 0..256 \n", .option = "volume",
     .option_lo = 0, .option_hi = 256, .follow = follow_volume,
     .command = {.kind = command_kind::number, .word = "volume", .lo = 8, .hi = 256, .usage = "config volume [val]",
                 .help = volume_help, .listed = 1}},
    {.key = "root_path", .kind = path, .text = pstate.root_path, .size = sizeof pstate.root_path,
     .comment = "\n// Location of mirl-6's root folder\n", .option = "root_path"},
    {.key = "cdata_path", .kind = path, .text = pstate.cdata_path, .size = sizeof pstate.cdata_path,
     .comment = "\n// Location of cartridge save data\n", .option = "cdata_path"},
    {.key = "joystick_index", .number = &app.joystick_index,
     .comment = "\n// Specify which player index joystick control begins at (0..7)\n", .option = "joystick"},
    {.key = "merge_joysticks", .number = &app.merge_joysticks,
     .comment = "\n// Treat the first n controllers as if they were a single merged controller\n"
                "// e.g. merge_joysticks 2 --> P0 gets controllers 0,1, P1 gets controller 2..\n"},
    {.key = "button_keys", .kind = numbers, .number = app.button_keys, .size = BUTTON_KEY_COUNT,
     .comment = "\n// Custom keyboard scancodes for buttons. player0 0..6, player1 0..5, menu_button, player2 0..5, "
                "player3 0..5\n"},
    {.key = "live_notes", .number = &app.live_notes,
     .comment = "// Play notes as they are plotted in frequency mode\n"},
    {.key = "cursor_snap", .number = &app.cursor_snap,
     .comment = "// iff 1: when using keyboard cursor, snap to closest pixel / map cel\n"},
    {.key = "gui_theme", .number = &app.gui_theme,
     .comment = "// 0 default  1 dark blue background in code editor  2 black background in code editor   3 gray "
                "background in code editor   \n",
     .option = "gui_theme",
     .command = {.kind = command_kind::choice, .word = "theme", .choices = themes, .usage = "config theme [value]",
                 .help = theme_help, .listed = 2}},
    {.key = "screenshot_scale", .number = &app.screenshot_scale,
     .comment = "// scale of screenshots and gifs // 2 means 256x256\n", .end = "\n", .option = "screenshot_scale",
     .command = {.kind = command_kind::number, .word = "screenshot_scale", .lo = 1, .hi = 8,
                 .usage = "config screenshot_scale [size]", .help = screenshot_scale_help, .listed = 6}},
    {.key = "gif_scale", .number = &app.gif_scale, .option = "gif_scale",
     .command = {.kind = command_kind::number, .word = "gif_scale", .lo = 1, .hi = 8,
                 .usage = "config gif_scale [size]", .help = gif_scale_help, .listed = 5}},
    {.key = "gif_len", .number = &app.gif_len,
     .comment = "// maximum gif length in seconds (0..120; 0 means no gif recording)\n", .option = "gif_len",
     .command = {.kind = command_kind::number, .word = "gif_len", .lo = 1, .hi = 120,
                 .usage = "config gif_len [seconds]", .help = gif_len_help, .listed = 3, .then = reset_video}},
    {.key = "gif_reset_mode", .number = &app.gif_reset_mode, .file = in_file::write_only,
     .comment = "// when 1, reset the recording when pressing ctrl-9 (useful for creating a non-overlapping "
                "sequence)\n",
     .option = "gif_reset_mode",
     .command = {.kind = command_kind::number, .word = "gif_reset_mode", .lo = 0, .hi = 1,
                 .usage = "config gif_reset_mode [mode]", .help = gif_reset_mode_help, .listed = 4}},
    {.key = "host_framerate_control", .number = &app.host_framerate_control,
     .comment = "// 0 for off. 1 for auto. 2 to allow control of a cart's framerate due to host machine's cpu "
                "capacity\n"},
    {.key = "browse_filter", .number = &app.browse_filter,
     .comment = "// filter browse cartridges\n// 0 off   1 on (exclude cartridge tagged as 'mature' by community)\n",
     .option = "browse_filter",
     .command = {.kind = command_kind::on_off, .word = "browse_filter", .said = "filter",
                 .usage = "config filter [on | off]", .help = browse_filter_help, .listed = 7}},
    {.key = "boot_to_browse", .number = &app.boot_to_browse,
     .comment = "// 0 off   1 on: always start in browse (same as mirl6 -browse)\n"},
    {.key = "tab_width", .number = &app.tab_width, .comment = "// tab display width (1 ~ 4 spaces)\n",
     .command = {.kind = command_kind::number, .word = "tab_width", .lo = 1, .hi = 8,
                 .usage = "config tab_width [width]", .help = tab_width_help, .listed = 8, .then = retab}},
    {.key = "draw_tabs", .number = &app.draw_tabs,
     .comment = "// 0 off 1 on: draw tab characters as small vertical lines\n",
     .command = {.kind = command_kind::on_off, .word = "draw_tabs", .alias = "show_tabs", .said = "tab characters",
                 .usage = "config draw_tabs [on | off]", .help = draw_tabs_help, .listed = 9}},
    {.key = "record_activity_log", .number = &app.record_activity_log,
     .comment = "// 0 off 1 on: record the current cartridge and editor view every 3 seconds (see "
                "[appdata]/activity.log.txt)\n"},
    {.key = "allow_function_keys", .number = &app.allow_function_keys,
     .comment = "// 0 off 1 on: allow F6..F9 (alternative: ctrl 6..9)\n"},
    {.key = "check_for_cart_updates", .number = &app.check_for_cart_updates,
     .comment = "// 0 off 1 on: automatically check for a newer version of a BBS cart each time it is run.\n"},
    {.key = "enable_gpio", .number = &app.enable_gpio, .file = kGpioInFile,
     .comment = "// 0 off 1 on: allow access to hardware GPIO at 0x5f80..0x5fff (might need to sudo mirl6)\n"},
    {.key = "flip_ampersand", .kind = flag, .number = &app.flip_ampersand, .file = in_file::write_if_set},
    {.key = "auto_hide_mouse_cursor", .number = &app.auto_hide_mouse_cursor,
     .comment = "// hide mouse cursor for n seconds when typing.\n"},
    {.key = "aggressive_backups", .number = &app.aggressive_backups,
     .comment = "// 0 off 1 on: backup with a new timestamped filename on every run\n"
                "// normally not needed -- was used for debugging crash-on-run\n"},
    {.key = "periodic_backups", .number = &app.periodic_backups,
     .comment = "// back up cartridge in editor every n minutes when not idle (0 for no periodic backups)\n"},
    {.key = "transform_screen", .number = &app.transform_screen,
     .comment = "// global screen transformations:\n//  129 flip horizontally\n//  130 flip vertically\n"
                "//  133 rotate CW 90 degrees\n//  134 rotate CW 180 degrees\n//  135 rotate CW 270 degrees\n"},
    {.key = "gfx_grid_lines", .number = &app.gfx_grid_lines,
     .comment = "// 0 off  > 1: colour to draw pixel grid in the gfx editor at zoom:8 and zoom:4 (16 for black)\n"},
    {.key = "capture_timestamps", .number = &app.capture_timestamps,
     .comment = "// file naming for screenshot / gif / wav captures\n"
                "// 0 sequential (foo_0.png, foo_1.png)    1 timestamp (foo_20240115_120823.png)\n"},
    {.key = "max_prefetch_threads", .number = &app.max_prefetch_threads,
     .comment = "// how many threads to use for downloading carts in the background while in browse\n"
                "// 0 to turn off pre-fetching -> carts are only downloaded once they are selected\n"},
    {.key = "accept_future", .number = &app.accept_future,
     .comment = "// 1 to allow cartridges to load even if created by a future version of MIRL-6\n",
     .option = "accept_future", .follow = follow_accept_future},
    // No built-in address: nothing is fetched until one is set.
    {.key = "bbs_url", .kind = web_address, .text = app.bbs_url, .size = sizeof app.bbs_url,
     .file = in_file::write_if_set, .comment = "// address of the BBS web service (http or https)\n"},
    {.key = "bbs_cart_server", .kind = web_address, .text = app.bbs_cart_server, .size = sizeof app.bbs_cart_server,
     .file = in_file::write_if_set, .comment = "// address of the BBS cart picture server (http or https)\n"},

    {.key = "shift_glyphs", .number = &app.shift_glyphs, .file = in_file::read_only},
    {.key = "show_backup_messages", .number = &app.show_backup_messages, .file = in_file::read_only},
    {.key = "content_filter", .kind = content_filter, .number = &app.browse_filter, .file = in_file::read_only},
    {.number = &cart_sfx_filters, .file = in_file::none,
     .command = {.kind = command_kind::number, .word = "sfx_filters", .lo = 0, .hi = 1}},
};

// The reader tries every key on a line and the command the words in turn, in the table's order,
// which is the writer's: that is safe only while no key and no word of one setting begins
// another's, and no option is named twice.
constexpr bool begins_another(const char* a, const char* b) { return a && b && std::string_view(a).starts_with(b); }
// Runs at compile time over every ordered pair of distinct rows: a key beginning another key (as a
// key "gif" would beside "gif_len"), a command word or alias beginning another row's, or an option
// named twice makes the static_assert fail.
consteval bool rows_agree() {
  for (const app_setting& a : settings)
    for (const app_setting& b : settings) {
      if (&a == &b) continue;
      if (begins_another(a.key, b.key)) return false;
      for (const char* wa : {a.command.word, a.command.alias})
        for (const char* wb : {b.command.word, b.command.alias})
          if (begins_another(wa, wb)) return false;
      if (a.option && b.option && std::string_view(a.option) == b.option) return false;
    }
  return true;
}
static_assert(rows_agree());

// Reads " %d" after the key: blanks skipped, a signed decimal; false when none follows.
bool read_number(const char* s, int32_t* out) {
  // Writes *out only on success, so when key volume meets the line "volume_x 3" the text "_x 3"
  // has no leading number and the setting keeps its value.
  int v = 0;
  if (std::sscanf(s, " %d", &v) != 1) return false;
  *out = v;
  return true;
}

// An http or https address without blanks or control bytes; anything else leaves it empty.
void read_web_address(const char* s, char* field, size_t size) {
  while (*s == ' ' || *s == '\t') s++;
  // n stops at the first blank, control byte or byte from 0x7f up, so anything after a space on
  // the line is not part of the address.
  size_t n = 0;
  while (s[n] && uint8_t(s[n]) > ' ' && uint8_t(s[n]) < 0x7f) n++;
  // Cleared before any check, so a rejected address also wipes the previous one.
  field[0] = 0;
  const bool web = std::strncmp(s, "http://", 7) == 0 || std::strncmp(s, "https://", 8) == 0;
  // An address as long as the field or longer is dropped rather than cut, since n bytes plus the
  // terminator must fit in size.
  if (!web || n >= size) return;
  std::memcpy(field, s, n);
  field[n] = 0;
}

// Parses the text after a matched key according to the row's kind, then runs the follow hook even
// when nothing was parsed; only the web-address early return skips it.
void read_value(const app_setting& s, const char* v) {
  switch (s.kind) {
    case number:
    // A flag reads as a plain number; the writer treats any non-zero value as set.
    case flag: read_number(v, s.number); break;
    case numbers:
      // Reads up to size numbers left to right, %n moving v past each one; at the first non-number
      // it stops and later entries keep their values, e.g. "5 6 x" sets only the first two.
      for (size_t i = 0; i < s.size; i++) {
        int value = 0, used = 0;
        if (std::sscanf(v, " %d%n", &value, &used) != 1) break;
        s.number[i] = value;
        v += used;
      }
      break;
    case path:
      while (*v == ' ' || *v == '\t') v++;
      vell_fix_path_string(v, s.text);
      break;
    case web_address:
      if (v[0] && v[0] != ' ' && v[0] != '\t') return;  // a longer key that only begins alike
      read_web_address(v, s.text, s.size);
      break;
    case content_filter: {
      int32_t n = 0;
      // Only the value 2 turns browse_filter on and any other number turns it off; a line with no
      // number leaves it unchanged.
      if (read_number(v, &n)) *s.number = n == 2 ? 1 : 0;
      break;
    }
  }
  if (s.follow) s.follow();
}

// write_if_set rows are written only while their text is non-empty or their number non-zero, so
// flip_ampersand appears only while set and bbs_url only once an address has been read.
bool written(const app_setting& s) {
  switch (s.file) {
    case in_file::read_write:
    case in_file::write_only: return true;
    case in_file::write_if_set: return s.text ? s.text[0] != 0 : *s.number != 0;
    case in_file::read_only:
    case in_file::none: return false;
  }
  return false;
}

void write_value(FILE* out, const app_setting& s) {
  switch (s.kind) {
    case number: std::fprintf(out, " %d", *s.number); break;
    case numbers:
      std::fputc(' ', out);
      // Each number is followed by a space, so the line ends in one, e.g. " 1 2 3 ".
      for (size_t i = 0; i < s.size; i++) std::fprintf(out, "%d ", s.number[i]);
      break;
    // A flag row reaches the writer only when non-zero (it is write_if_set), so it is always
    // written as 1.
    case flag: std::fputs(" 1", out); break;
    case path:
    case web_address: std::fprintf(out, " %s", s.text); break;
    // The only content_filter row is read_only and never reaches the writer.
    case content_filter: break;
  }
}

}  // namespace

// Hands the table to other code as a read-only span, in writing order.
std::span<const app_setting> app_settings() { return settings; }

// Every row whose key begins the line reads it; because no key begins another, a line feeds at
// most one row. Keyless, write_only and none rows are never read, and the result is always 0.
int mirl6_load_config(const char* line) {
  if (!line) return 0;
  for (const app_setting& s : settings) {
    // gif_reset_mode is write_only: it is written to the file, but a value read back is ignored.
    if (!s.key || s.file == in_file::write_only || s.file == in_file::none) continue;
    const size_t n = std::strlen(s.key);
    if (std::strncmp(line, s.key, n) == 0) read_value(s, line + n);
  }
  return 0;
}

// Writes a version line, then for each row that written accepts its comment, key, value and end
// string, in table order.
void mirl6_write_config_section(FILE* out) {
  if (!out) return;
  std::fprintf(out, "version %s\n\n", "0.2.7");
  for (const app_setting& s : settings) {
    if (!s.key || !written(s)) continue;
    std::fputs(s.comment, out);
    std::fputs(s.key, out);
    write_value(out, s);
    std::fputs(s.end, out);
  }
}

// Only a stdio-backed file with an open stream is written; any other file is left untouched, and 0
// is returned either way.
int mirl6_save_config(vell_file* file) {
  if (file && file->kind == VELL_FILE_STDIO && file->stream) mirl6_write_config_section(file->stream);
  return 0;
}
