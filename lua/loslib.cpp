// The os library of the unopened set. Times and counts are pushed as raw values; date fields and
// exit codes are integer parts.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "lua/lauxlib.h"
#include "lua/lualib.h"

// With no argument cmd is null and system is asked only about the shell. Any other call returns
// luaL_execresult's translation of the status.
static int os_execute(lua_State* L) {
  const char* cmd = luaL_optstring(L, 1, nullptr);
  int stat = system(cmd);
  if (cmd != nullptr) return luaL_execresult(L, stat);
  lua_pushboolean(L, stat);  // whether there is a shell
  return 1;
}

static int os_remove(lua_State* L) {
  const char* filename = luaL_checkstring(L, 1);
  return luaL_fileresult(L, remove(filename) == 0, filename);
}

static int os_rename(lua_State* L) {
  const char* fromname = luaL_checkstring(L, 1);
  const char* toname = luaL_checkstring(L, 2);
  return luaL_fileresult(L, rename(fromname, toname) == 0, fromname);
}

// mkstemp replaces the six X characters and creates the file. The file is closed at once but left
// on disk, so the returned name exists as an empty file.
static int os_tmpname(lua_State* L) {
  char buff[32];
  strcpy(buff, "/tmp/lua_XXXXXX");
  int fd = mkstemp(buff);
  if (fd == -1) return luaL_error(L, "unable to generate a unique filename");
  close(fd);
  lua_pushstring(L, buff);
  return 1;
}

static int os_getenv(lua_State* L) {
  lua_pushstring(L, getenv(luaL_checkstring(L, 1)));  // null pushes nil
  return 1;
}

static int os_clock(lua_State* L) {
  // The ticks are divided into whole seconds before the value is truncated to 32 bits, so
  // fractions are dropped. For example, 2500000 ticks at a CLOCKS_PER_SEC of 1000000 give 2.
  lua_pushnumber(L, (lua_Number)(uint32_t)((uint64_t)clock() / CLOCKS_PER_SEC));
  return 1;
}

static void setfield(lua_State* L, const char* key, int value) {
  lua_pushinteger(L, value);
  lua_setfield(L, -2, key);
}

// Used only for isdst. A negative tm_isdst means the C library does not know, and the field is
// then left out of the table.
static void setboolfield(lua_State* L, const char* key, int value) {
  if (value < 0) return;  // undefined
  lua_pushboolean(L, value);
  lua_setfield(L, -2, key);
}

// Returns -1 for a nil field, which tells mktime to decide daylight saving itself; otherwise it
// returns 0 or 1 by truthiness.
static int getboolfield(lua_State* L, const char* key) {
  lua_getfield(L, -1, key);
  int res = lua_isnil(L, -1) ? -1 : lua_toboolean(L, -1);
  lua_pop(L, 1);
  return res;
}

// A negative default d marks a required field: a missing or non-integer value raises an error
// naming the key, while a non-negative d replaces it. The date table must be at the stack top.
static int getfield(lua_State* L, const char* key, int d) {
  int isnum;
  lua_getfield(L, -1, key);
  int res = (int)lua_tointegerx(L, -1, &isnum);
  if (!isnum) {
    if (d < 0) return luaL_error(L, "field '%s' missing in date table", key);
    res = d;
  }
  lua_pop(L, 1);
  return res;
}

// options holds pairs of strings: a set of first characters, then the characters allowed to follow
// them. An empty second string means the single character is complete. 'E' may precede one of
// cCxXyY and 'O' one of deHImMSuUVwWy. For "Oy", buff becomes "%Oy" and conv + 2 is returned.
static const char* checkoption(lua_State* L, const char* conv, char* buff) {
  static const char* const options[] = {"aAbBcCdDeFgGhHIjmMnprRStTuUVwWxXyYzZ%", "", "E", "cCxXyY", "O",
                                        "deHImMSuUVwWy"};
  for (size_t i = 0; i < sizeof(options) / sizeof(options[0]); i += 2) {
    if (*conv != '\0' && strchr(options[i], *conv) != nullptr) {
      buff[1] = *conv;
      if (*options[i + 1] == '\0') {
        buff[2] = '\0';
        return conv + 1;
      }
      if (*(conv + 1) != '\0' && strchr(options[i + 1], *(conv + 1)) != nullptr) {
        buff[2] = *(conv + 1);
        buff[3] = '\0';
        return conv + 2;
      }
    }
  }
  luaL_argerror(L, 1, lua_pushfstring(L, "invalid conversion specifier '%%%s'", conv));
}

static int os_date(lua_State* L) {
  const char* s = luaL_optstring(L, 1, "%c");
  time_t t = lua_isnoneornil(L, 2) ? time(nullptr) : (time_t)luaL_checknumber(L, 2);
  struct tm tmr;
  struct tm* stm;
  // A leading '!' selects UTC and is skipped before the rest of the format is examined, so "!*t"
  // yields a UTC table.
  if (*s == '!') {
    stm = gmtime_r(&t, &tmr);
    s++;
  } else {
    stm = localtime_r(&t, &tmr);
  }
  if (stm == nullptr) {
    lua_pushnil(L);
  } else if (strcmp(s, "*t") == 0) {
    // Nine hash slots are preallocated for the fields. month, wday and yday are shifted to count
    // from 1, and year is the full year.
    lua_createtable(L, 0, 9);
    setfield(L, "sec", stm->tm_sec);
    setfield(L, "min", stm->tm_min);
    setfield(L, "hour", stm->tm_hour);
    setfield(L, "day", stm->tm_mday);
    setfield(L, "month", stm->tm_mon + 1);
    setfield(L, "year", stm->tm_year + 1900);
    setfield(L, "wday", stm->tm_wday + 1);
    setfield(L, "yday", stm->tm_yday + 1);
    setboolfield(L, "isdst", stm->tm_isdst);
  } else {
    char cc[4];
    luaL_Buffer b;
    cc[0] = '%';
    luaL_buffinit(L, &b);
    while (*s) {
      if (*s != '%') {
        luaL_addchar(&b, *s++);
      } else {
        // Each conversion is formatted alone into a 200-byte buffer. strftime returns 0 when the
        // result does not fit, so an oversized piece adds nothing.
        char buff[200];
        s = checkoption(L, s + 1, cc);
        size_t reslen = strftime(buff, sizeof(buff), cc, stm);
        luaL_addlstring(&b, buff, reslen);
      }
    }
    luaL_pushresult(&b);
  }
  return 1;
}

static int os_time(lua_State* L) {
  time_t t;
  if (lua_isnoneornil(L, 1)) {
    t = time(nullptr);
  } else {
    struct tm ts;
    memset(&ts, 0, sizeof ts);
    luaL_checktype(L, 1, LUA_TTABLE);
    // Truncating the stack to the table leaves it at the top, where getfield and getboolfield read
    // it.
    lua_settop(L, 1);
    ts.tm_sec = getfield(L, "sec", 0);
    ts.tm_min = getfield(L, "min", 0);
    // A missing sec or min defaults to 0 and a missing hour to 12; day, month and year are
    // required.
    ts.tm_hour = getfield(L, "hour", 12);
    ts.tm_mday = getfield(L, "day", -1);
    ts.tm_mon = getfield(L, "month", -1) - 1;
    ts.tm_year = getfield(L, "year", -1) - 1900;
    ts.tm_isdst = getboolfield(L, "isdst");
    t = mktime(&ts);
  }
  // mktime's -1 marks a time that cannot be represented and is pushed as nil. Other results are
  // truncated to 32 bits.
  if (t == (time_t)(-1)) lua_pushnil(L);
  else lua_pushnumber(L, (lua_Number)(uint32_t)(uint64_t)t);
  return 1;
}

static int os_difftime(lua_State* L) {
  // Both times are truncated to unsigned 32 bits before subtracting, so the difference wraps
  // modulo 2^32 when the first is smaller.
  lua_pushnumber(L, (lua_Number)((uint32_t)luaL_checknumber(L, 1) - (uint32_t)luaL_optnumber(L, 2, 0)));
  return 1;
}

static int os_setlocale(lua_State* L) {
  static const int cat[] = {LC_ALL, LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_NUMERIC, LC_TIME};
  static const char* const catnames[] = {"all", "collate", "ctype", "monetary", "numeric", "time", nullptr};
  const char* l = luaL_optstring(L, 1, nullptr);
  // The option index selects the category from cat, whose order must follow catnames. A null
  // locale l only queries the current setting.
  int op = luaL_checkoption(L, 2, "all", catnames);
  lua_pushstring(L, setlocale(cat[op], l));
  return 1;
}

static int os_exit(lua_State* L) {
  int status;
  // true and false map to the standard success and failure codes; otherwise an optional integer is
  // used, defaulting to success. A true second argument closes the state before exiting.
  if (lua_isboolean(L, 1)) status = (lua_toboolean(L, 1) ? EXIT_SUCCESS : EXIT_FAILURE);
  else status = luaL_optint(L, 1, EXIT_SUCCESS);
  if (lua_toboolean(L, 2)) lua_close(L);
  exit(status);
}

static const luaL_Reg syslib[] = {{"clock", os_clock},     {"date", os_date},       {"difftime", os_difftime},
                                  {"execute", os_execute}, {"exit", os_exit},       {"getenv", os_getenv},
                                  {"remove", os_remove},   {"rename", os_rename},   {"setlocale", os_setlocale},
                                  {"time", os_time},       {"tmpname", os_tmpname}, {nullptr, nullptr}};

int luaopen_os(lua_State* L) {
  luaL_newlib(L, syslib);
  return 1;
}
