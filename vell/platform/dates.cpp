// Dates and times of the wall clock.
#include "vell/platform/host.h"

#include <time.h>

#include <ctime>

#include "vell/core/vell.h"

// ---------------------------------------------------------------------------------------------
// Dates.

void vell_get_datetime(vell_datetime* record, int local) {
  if (!record) return;
  time_t now = std::time(nullptr);
  struct tm t {};
  // A nonzero local picks local time, otherwise UTC; when the conversion fails the record keeps
  // whatever fields it held.
  if (!(local ? localtime_r(&now, &t) : gmtime_r(&now, &t))) return;
  // tm_year counts years since 1900 and tm_mon runs 0 to 11, hence the offsets.
  record->year = t.tm_year + 1900;
  record->month = t.tm_mon + 1;
  record->day = t.tm_mday;
  record->hour = t.tm_hour;
  record->minute = t.tm_min;
  record->second = t.tm_sec;
}

int32_t vell_get_date(int32_t* year, int32_t* month, int32_t* day) {
  time_t now = std::time(nullptr);
  struct tm t {};
  if (!localtime_r(&now, &t)) {
    vell_debug("warning: vell_get_date failed\n");
    return 0;
  }
  int32_t y = t.tm_year + 1900, m = t.tm_mon + 1, d = t.tm_mday;
  if (year) *year = y;
  if (month) *month = m;
  if (day) *day = d;
  // Month and day each fit in two decimal digits, so comparing two results as numbers orders them
  // by date.
  return y * 10000 + m * 100 + d;
}

void vell_print_date(int64_t time, char* text) {
  if (!text) return;
  text[0] = 0;
  time_t when = time_t(time);
  struct tm t {};
  if (!localtime_r(&when, &t)) return;
  // strftime returns 0 when the text and its terminator do not fit 32 bytes, leaving the buffer
  // undefined, so it is cleared.
  if (std::strftime(text, 32, "%Y-%m-%d %H:%M:%S", &t) == 0) text[0] = 0;
}

// Chosen at compile time; a build with neither macro reports "Linux".
const char* vell_platform_name() {
#if defined(MIRL6_PLATFORM_MACOS)
  return "macOS";
#elif defined(MIRL6_PLATFORM_RPI)
  return "Raspberry Pi";
#else
  return "Linux";
#endif
}
