// The console view: what it does with input in the player (any of buttons 0-5 ends the program),
// the paged directory listing that `ls` starts, the typed-command history and the editor entry
// points, which the player compiles but never reaches.
#include "console/app/console_view.h"
#include "console/app/frames.h"

#include <cstdio>
#include <cstring>

#include "console/app/app.h"
#include "console/app/boot.h"
#include "console/app/keyconfig.h"
#include "console/machine/runner_state.h"
#include "console/carts/cstore.h"
#include "console/machine/buttons.h"
#include "console/machine/cart.h"
#include "console/machine/state.h"
#include "console/tools/undo_state.h"
#include "vell/files/undo.h"
#include "vell/core/vell.h"
#include "vell/gfx/bitmap.h"
#include "vell/input/keys.h"

#include <sys/stat.h>
#include "console/print/console_out.h"
#include "console/runtime/source.h"

// Shared state of the paged listing. The phase is 0 when idle, 1 while listing sub-folders, 2
// before the file search and 3 while listing files. lines_left counts down the page, and 0 with a
// non-zero phase means the listing is paused at --more--.
directory_listing listing;
// Row 0 holds the line being typed. store_command shifts the rows down and puts each new entry in
// row 1, so the newest entry comes first.
char command_history[COMMAND_HISTORY_SIZE][256];
int32_t commands = 0;
int32_t command_history_pos = 0;
// While this is set, typed keys answer the overwrite question. y or Enter reruns the history entry
// at command_history_pos with 1 as the second argument, n or Escape cancels, and any other key is
// ignored.
int32_t overwrite_confirmation = 0;

namespace {

// Lines per page before --more-- is shown.
constexpr int32_t kMoreLines = 17;

// The prompt shows only when a listing is active and the page count has just reached 0.
void more_line() {
  if (listing.lines_left == 0 && listing.phase != 0) mirl_print_col("--more--", 12);
}

void count_line(const char* text, int32_t colour) {
  mirl_print_col(text, colour);
  if (listing.lines_left > 0) listing.lines_left--;
  more_line();
}

// Erases the "--more--" line: the cursor goes up a line and the rows above it are cleared.
void erase_more_line() {
  // The cursor moves up 6 pixels, the height of the cleared row, so the next line prints where
  // --more-- was.
  pstate.draw_state.cursor_y -= 6;
  if (vell_bitmap* t = pstate.draw_target)
    vell_rectfill(t, 0, pstate.draw_state.cursor_y, 127, pstate.draw_state.cursor_y + 5, 0);
}

bool is_folder(uint32_t mode) { return (mode & S_IFMT) == S_IFDIR; }

}  // namespace

void end_directory_listing() {
  vell_find_close(&listing.search);
  listing.phase = 0;
  listing.lines_left = 0;
}

// The byte is read as signed, so codes 128 to 255 become negative and are rejected, along with
// codes below 16 and Escape (27). For example, 200 becomes -56 and gives 0, while 'a' (97) gives
// 1.
int is_input_char(int32_t c) {
  const int32_t s = int32_t(int8_t(uint8_t(c)));
  return s != 27 && s > 15 ? 1 : 0;
}

void process_immediate_mode_keypresses() {
  if (app.view == 0) {
    for (int32_t b = 0; b < 6; b++)
      if (button_pressed(b, 0)) vell_quit = 1;
    return;
  }
  // Nothing in the player sets a view: what follows is the development console's typed input.
  while (vell_keypressed()) {
    const int32_t key = vell_readkey();
    if (app.submode == 1) {
      keyconfig_keypress(key);
      continue;
    }
    // While the listing is paused, the next key erases the prompt. Escape ends the listing, and
    // any other key gives another page.
    if (listing.phase != 0 && listing.lines_left == 0) {
      erase_more_line();
      if (key == 27) end_directory_listing();
      else listing.lines_left = kMoreLines;
      continue;
    }
    if (overwrite_confirmation) {
      if (key == 'y' || key == 13) {
        overwrite_confirmation = 0;
        run_program(command_history[command_history_pos], 1);
      } else if (key == 'n' || key == 27) {
        overwrite_confirmation = 0;
        mirl_print("cancelled");
      }
    }
  }
}

// Called repeatedly with null to advance the listing one entry per call. A non-null path, or null
// while idle, starts a new listing. Folders come first (phase 1), then files (phase 3). Names
// containing .qv show in colour 6, and other files show only when the pattern began with '*'.
void mirl6_list_files(const char* path) {
  if (path || listing.phase == 0) {
    // A new listing: of the folder given, else of the current folder.
    vell_find_close(&listing.search);
    listing.phase = 0;
    listing.lines_left = kMoreLines;
    std::snprintf(listing.pattern, sizeof listing.pattern, "%s", path ? path : "");
    // The pattern keeps the argument as given, or is empty when there was none. The path itself
    // falls back to the current folder, or to / when that is empty.
    if (!path) path = pstate.current_dir[0] ? pstate.current_dir : "/";
  }
  if (listing.lines_left == 0) return;
  char folder[1024];
  if (path) {
    const char* host = resolve_to_host_filename(path);
    if (!host) {
      mirl_print_col("directory: /", 12);
      mirl_print("not found");
      end_directory_listing();
      return;
    }
    std::snprintf(folder, sizeof folder, "%s", host);
  } else {
    std::snprintf(folder, sizeof folder, "%s", listing.search.folder);
  }
  // A trailing '*' on the host folder is dropped before searching.
  if (const size_t n = std::strlen(folder); n && folder[n - 1] == '*') folder[n - 1] = '\0';

  if (listing.phase == 0) {
    char console_path[1024], line[1100];
    const char* shown = path ? normalise_mirl6_path(path, console_path) : nullptr;
    std::snprintf(line, sizeof line, "directory: %s", shown && shown[0] ? shown : "/");
    mirl_print_col(line, 12);
    vell_find_close(&listing.search);
    if (vell_find_first(folder, "*", &listing.search, S_IFDIR) == 0) {
      listing.phase = 1;
    } else if (vell_directory_exists(folder)) {
      listing.phase = 2;  // a folder with no sub-folders goes on to its files
    } else {
      mirl_print("not found");
      end_directory_listing();
      return;
    }
    std::snprintf(listing.search.folder, sizeof listing.search.folder, "%s", folder);
    if (listing.phase == 1) {
      if (std::strcmp(listing.search.name, ".") && std::strcmp(listing.search.name, ".."))
        count_line(listing.search.name, 14);
    }
    return;
  }
  if (listing.phase == 1) {
    if (vell_find_next(&listing.search) != 0) {
      listing.phase = 2;
      return;
    }
    if (is_folder(listing.search.mode) && std::strcmp(listing.search.name, ".") &&
        std::strcmp(listing.search.name, ".."))
      count_line(listing.search.name, 14);
    return;
  }
  if (listing.phase == 2) {
    std::snprintf(folder, sizeof folder, "%s", listing.search.folder);
    // This second search asks for entries other than folders; any folder it still returns is
    // skipped below.
    if (vell_find_first(folder, "*", &listing.search, S_IFMT & ~S_IFDIR) != 0) {
      end_directory_listing();
      return;
    }
    std::snprintf(listing.search.folder, sizeof listing.search.folder, "%s", folder);
    listing.phase = 3;
  } else if (vell_find_next(&listing.search) != 0) {
    end_directory_listing();
    return;
  }
  // Phase 3: the entry in hand.
  if (is_folder(listing.search.mode)) return;
  if (std::strstr(listing.search.name, ".qv")) count_line(listing.search.name, 6);
  else if (listing.pattern[0] == '*') count_line(listing.search.name, 5);
}

// Pushes a snapshot of the sprite sheet onto the cart's first undo stack and marks the graphics as
// changed. The size hint is 2*w*h + 260 when the stack has a current state, else -4. For example,
// a 128x128 sheet gives 33028.
void backup_gfx() {
  cart_record* cart = loaded_cart();
  if (!cart || !cart->sprite_sheet || !cart->undo_stacks[0]) return;
  vell_undo_stack* stack = cart->undo_stacks[0];
  const vell_bitmap* sheet = cart->sprite_sheet;
  const int32_t hint = stack->current ? 2 * sheet->width * sheet->height + 260 : -4;
  if (vell_file* state = create_undo_bmp_state(cart->sprite_sheet, 0)) vell_push_undo_state(state, stack, hint);
  app.gfx_changed = 1;
}

void set_view(int32_t) {}
void set_code_tab(int32_t) {}
void map_deselect() {}
void draw_code_tab_preview() {}
void invalidate_capacity_cache() {}
void calculate_dormant_tokens() {}
void invalidate_vtext_colors() {}
void draw_command_string() {}
void draw_splash_screen() {}
void update_periodic_backups() {}

// Empty text and a repeat of the newest entry are not stored, and the entry count stops at 256.
void store_command(const char* text) {
  if (!text || !text[0]) return;
  if (commands > 0 && std::strcmp(command_history[1], text) == 0) return;
  std::memmove(command_history[1], command_history[0], sizeof command_history[0] * 256);
  std::snprintf(command_history[1], sizeof command_history[1], "%s", text);
  command_history[0][0] = '\0';
  if (commands < 256) commands++;
}

// The pending request is handled, then cleared so it is not handled again on the next frame.
void process_command() {
  handle_run_stop_reboot_requests();
  runner.pending_request = REQUEST_NONE;
}

// Any key held down, or any of the first seven entries of button_state[0] set, restarts the boot.
void move_splash() {
  bool any = vell_get_any_key_down() != 0;
  for (int32_t b = 0; b < 7; b++) any = any || pstate.button_state[0][b];
  if (any) boot_init();
}

// Completes the last word of line, the text after the last blank or quote, against the names in
// the current folder, skipping names that start with a dot. A single match is filled in whole.
// Several matches are cut to their common prefix and counted on the console. For example, the stem
// ga with game.qv and gap.qv gives ga and prints 2 files.
void tab_completion(char* line, int32_t size) {
  if (!line || size <= 0) return;
  const size_t n = strnlen(line, size_t(size));
  // A line with no terminator within size is left alone.
  if (n >= size_t(size)) return;
  size_t start = n;
  while (start > 0 && line[start - 1] != ' ' && line[start - 1] != '"') start--;
  const char* stem = line + start;
  const char* host = resolve_to_host_filename(pstate.current_dir[0] ? pstate.current_dir : "/");
  if (!host) return;
  char folder[1024];
  std::snprintf(folder, sizeof folder, "%s", host);
  vell_find_data find;
  std::memset(&find, 0, sizeof find);
  char match[256] = {};
  int32_t count = 0;
  for (int r = vell_find_first(folder, "*", &find, S_IFMT); r == 0; r = vell_find_next(&find)) {
    if (std::strncmp(find.name, stem, std::strlen(stem)) != 0 || find.name[0] == '.') continue;
    if (count++ == 0) std::snprintf(match, sizeof match, "%s", find.name);
    else {
      size_t k = 0;
      while (match[k] && match[k] == find.name[k]) k++;
      match[k] = '\0';
    }
  }
  vell_find_close(&find);
  if (count > 1) mirl_print_2_col("%d files", count, 0, 14);
  // The completion is written only when it fits in size together with its terminator.
  if (count > 0 && start + std::strlen(match) < size_t(size)) std::memcpy(line + start, match, std::strlen(match) + 1);
}

