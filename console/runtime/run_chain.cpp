// The run chain (breadcrumbs back to the carts a user came through) and cart identity by file name.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "console/carts/cdata.h"
#include "console/carts/loader.h"
#include "console/machine/app_state.h"
#include "console/machine/runner_state.h"
#include "vell/platform/platform.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"
#include "vell/core/strings.h"
#include "console/runtime/run_chain.h"

breadcrumb run_chain_item[512];
int32_t run_chain_items = 0;

namespace {

char glff_buffer[1024];

bool is_id_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; }

breadcrumb* newest() { return run_chain_items > 0 ? &run_chain_item[run_chain_items - 1] : nullptr; }

}  // namespace

void add_run_chain_item(const char* file, const char* label, int32_t pending) {
  if (run_chain_items >= RUN_CHAIN_MAX) return;
  breadcrumb& b = run_chain_item[run_chain_items];
  std::memset(&b, 0, sizeof b);
  if (file) std::memcpy(b.file_name, file, strnlen(file, sizeof b.file_name - 1));
  if (label) std::memcpy(b.label, label, strnlen(label, 16));
  std::memcpy(b.parameter_string, runner.parameter_string,
              strnlen(runner.parameter_string, sizeof b.parameter_string - 1));
  b.pending = pending;
  run_chain_items++;
}

void reset_run_chain() {
  run_chain_items = 0;
  runner.breadcrumb_noted = 0;
}

int32_t pop_run_chain() {
  if (run_chain_items < 1) return run_chain_items;
  return --run_chain_items;
}

const char* get_run_chain_label() { return newest() ? newest()->label : nullptr; }
const char* get_run_chain_filename() { return newest() ? newest()->file_name : nullptr; }
const char* get_run_chain_param_str() { return newest() ? newest()->parameter_string : nullptr; }

void run_chain_cancel_pending() {
  if (newest() && newest()->pending) run_chain_items--;
}

void run_chain_confirm_pending() {
  if (newest()) newest()->pending = 0;
}

void follow_current_breadcrumb() {
  breadcrumb* b = newest();
  if (!b) return;
  // Like load and run: the leaving cart's data is kept (a cart going back to itself would
  // otherwise read its file over the values it just set).
  save_cdata();
  // A breadcrumb whose cart no longer loads runs nothing: the previous program must not start
  // again under the breadcrumb's parameters.
  if (load_working_cart(b->file_name) == 0) runner.pending_request = REQUEST_RUN;
  std::snprintf(runner.pending_parameter_string, sizeof runner.pending_parameter_string, "%s", b->parameter_string);
  runner.hold_counter = 20;
  run_chain_items--;
  app.pause_state = 0;
}

const char* get_lid_from_filename(const char* path) {
  glff_buffer[0] = '\0';
  if (!path) return glff_buffer;
  char copy[1024];
  std::snprintf(copy, sizeof copy, "%s", path);
  char* qv = vell_strcasestr(copy, ".qv");
  if (!qv || qv == copy) return glff_buffer;
  *qv = '\0';
  char* s = qv;
  while (s > copy && is_id_char(s[-1])) s--;
  std::snprintf(glff_buffer, sizeof glff_buffer, "%s", s);
  return glff_buffer;
}

int is_bbs_cart_file(const char* path) {
  char bbs[1024];
  vell_prefix_with_appdata_path("bbs/", bbs);
  return path && bbs[0] && std::strstr(path, bbs) ? 1 : 0;
}

int is_sandboxed_cart_file(const char*) { return 1; }
