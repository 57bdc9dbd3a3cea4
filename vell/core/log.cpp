// The log: time-stamped, nested lines appended to log.txt, flushed after every message.
#include <cstdarg>
#include <cstring>
#include <mutex>

#include "vell/core/vell.h"
#include "vell/core/clock.h"

// vell_debugf formats into this per-thread buffer, so threads do not overwrite each other's text
// before the lock is taken.
thread_local char vell_debug_string[VELL_DEBUG_STRING_SIZE];

namespace {

// One lock around a whole message: a download worker's lines never split the main thread's, and
// the stamp flag and the depth change together with what is written.
std::mutex log_mutex;
// This is 1 when the last message ended a line, so a line built by several calls gets one stamp.
int32_t print_debug_timestamp = 1;
int32_t vell_debug_indentation = 0;

constexpr size_t kMaxMessage = 900;

void write_all(const char* text, size_t n) {
  if (n == 0) return;
  if (vell_state.log_file) std::fwrite(text, 1, n, vell_state.log_file);
  if (vell_state.second_log_file) std::fwrite(text, 1, n, vell_state.second_log_file);
}

}  // namespace

void vell_debug(const char* text) {
  if (!text) return;
  std::lock_guard<std::mutex> lock(log_mutex);
  FILE* streams[2] = {vell_state.log_file, vell_state.second_log_file};

  if (print_debug_timestamp == 1) {
    for (FILE* f : streams)
      if (f) std::fprintf(f, "[%06u] ", vell_get_time());
  }

  size_t len = std::strlen(text);
  // Longer text is replaced by a marker, not cut.
  if (len > kMaxMessage) {
    static const char too_long[] = "[debug string too long!]\n";
    write_all(too_long, sizeof too_long - 1);
    return;
  }

  // A leading '<' closes a level before indenting and '>' opens one after. '>Load\n' at depth 0 is
  // written flush, later lines get two spaces each, and '<done\n' is written flush again.
  if (text[0] == '<') {
    text++;
    len--;
    if (vell_debug_indentation > 0) vell_debug_indentation--;
  }
  static const char blanks[] = "                                                                ";
  for (int32_t i = 0; i < vell_debug_indentation; i++) write_all(blanks, 2);
  if (text[0] == '>') {
    text++;
    len--;
    vell_debug_indentation++;
  }
  write_all(text, len);
  print_debug_timestamp = (len > 0 && text[len - 1] == '\n') ? 1 : 0;

  // Each message is flushed, so nothing waits in the stream buffer.
  for (FILE* f : streams)
    if (f) std::fflush(f);
}

void vell_debugf(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  // vsnprintf truncates output longer than VELL_DEBUG_STRING_SIZE.
  std::vsnprintf(vell_debug_string, sizeof vell_debug_string, format, ap);
  va_end(ap);
  vell_debug(vell_debug_string);
}

// The leading newline ends any partial line first.
void vell_assert_failed(const char* what) { vell_debugf("\nAssertion failed: %s\n", what); }

void vell_debug_reset() {
  std::lock_guard<std::mutex> lock(log_mutex);
  print_debug_timestamp = 1;
  vell_debug_indentation = 0;
}

int32_t vell_debug_depth() {
  std::lock_guard<std::mutex> lock(log_mutex);
  return vell_debug_indentation;
}

void vell_log_set_streams(FILE* log_file, FILE* second_log_file) {
  std::lock_guard<std::mutex> lock(log_mutex);
  // Both streams are swapped under the lock, so no message is written half to the old pair and
  // half to the new.
  vell_state.log_file = log_file;
  vell_state.second_log_file = second_log_file;
}

void vell_log_close() {
  std::lock_guard<std::mutex> lock(log_mutex);
  if (vell_state.log_file) std::fclose(vell_state.log_file);
  if (vell_state.second_log_file) std::fclose(vell_state.second_log_file);
  // Both streams are nulled, so later messages write nothing instead of touching closed streams.
  vell_state.log_file = nullptr;
  vell_state.second_log_file = nullptr;
}
