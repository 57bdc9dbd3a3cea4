// lua1run: runs a script file in a fresh state with the engine's cart functions (and with -l the
// standard libraries), under the console's cycle budget; print writes to stdout. Exit status 0
// when the script ends, 1 on a syntax or runtime error (message on stderr), 2 on bad usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "lua/lauxlib.h"
#include "lua/lstate.h"
#include "tests/lua/runner/runner.h"

static int usage() {
  fprintf(stderr,
          "usage: lua1run [-l] [-budget cycles | -nobudget] [-gcstress] [-stats] script\n"
          "  -l          open the standard libraries too (never opened in a cart)\n"
          "  -budget n   cycles per slice (default 279620, a 30 fps slice)\n"
          "  -nobudget   run without a budget\n"
          "  -gcstress   keep the collector working all the time\n"
          "  -stats      report slices and forced yields on stderr\n");
  return 2;
}

int main(int argc, char** argv) {
  ScriptOptions opt;
  bool stats = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "-l") == 0) {
      opt.libs = true;
    } else if (strcmp(argv[i], "-budget") == 0 && i + 1 < argc) {
      opt.budget = (int32_t)strtol(argv[++i], nullptr, 0);
      if (opt.budget < 0) opt.budget = 0;
    } else if (strcmp(argv[i], "-nobudget") == 0) {
      opt.budget = -1;
    } else if (strcmp(argv[i], "-gcstress") == 0) {
      opt.gc_stress = true;
    } else if (strcmp(argv[i], "-stats") == 0) {
      stats = true;
    } else if (argv[i][0] == '-' || path != nullptr) {
      return usage();
    } else {
      path = argv[i];
    }
  }
  if (path == nullptr) return usage();
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    fprintf(stderr, "lua1run: cannot open %s\n", path);
    return 2;
  }
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  lua_State* L = runner_new_state(opt);
  if (L == nullptr) {
    fprintf(stderr, "lua1run: cannot create a state\n");
    return 2;
  }
  std::string name = std::string("@") + path;
  ScriptRun r = runner_run(L, source, name, opt);
  fflush(stdout);
  if (stats) fprintf(stderr, "slices %lld, forced yields %lld\n", (long long)r.slices, (long long)r.forced);
  lua_close(L);
  if (r.status == LUA_OK) return 0;
  if (r.syntax) fprintf(stderr, "lua1run: syntax error: %s\n", r.error.c_str());
  else if (r.line > 0) fprintf(stderr, "lua1run: runtime error line %d: %s\n", (int)r.line, r.error.c_str());
  else fprintf(stderr, "lua1run: %s\n", r.error.c_str());
  return 1;
}
