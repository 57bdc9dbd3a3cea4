// Script engine benchmark: runs each engine-bound script of bench/lua/ with the console's cycle
// budget on (a 30 fps slice, the collector stepped between slices) and the same script under
// Debian's lua5.2, and prints both CPU times (best of several runs), their ratio, and whether the
// two printed the same output.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lua/lua.h"
#include "tests/lua/runner/runner.h"

namespace {

double cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// Our engine: compile and run, as a cart's chunk is run.
bool run_ours(const std::string& source, const std::string& name, double* secs, std::string* output) {
  ScriptOptions opt;
  opt.libs = true;  // coroutine.* and select under the names lua5.2 knows
  lua_State* L = runner_new_state(opt);
  if (L == nullptr) return false;
  std::string out;
  runner_output = &out;
  double t0 = cpu_seconds();
  ScriptRun r = runner_run(L, source, name, opt);
  *secs = cpu_seconds() - t0;
  runner_output = nullptr;
  lua_close(L);
  if (r.status != LUA_OK) {
    fprintf(stderr, "%s: %s\n", name.c_str(), r.error.c_str());
    return false;
  }
  *output = out;
  return true;
}

// lua5.2 times the same work inside its own process (compile and run, no start-up).
bool run_lua52(const std::string& path, double* secs, std::string* output) {
  std::string cmd =
      "lua5.2 -e \"local c = os.clock; local t = c(); dofile('" + path +
      "'); io.write(string.format('@time %.6f\\n', c() - t))\" 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (p == nullptr) return false;
  std::string all;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) all.append(buf, n);
  int status = pclose(p);
  size_t at = all.rfind("@time ");
  if (status != 0 || at == std::string::npos) return false;
  *secs = atof(all.c_str() + at + 6);
  *output = all.substr(0, at);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = std::string(MIRL6_SOURCE_DIR) + "/bench/lua";
  int runs = 5;
  if (argc > 1) runs = std::max(1, atoi(argv[1]));
  std::vector<std::filesystem::path> scripts;
  for (auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().extension() == ".lua") scripts.push_back(e.path());
  std::sort(scripts.begin(), scripts.end());
  bool have_lua52 = system("lua5.2 -v >/dev/null 2>&1") == 0;
  printf("%-12s %10s %10s %7s  %s\n", "script", "ours ms", "lua5.2 ms", "ratio", "output");
  double worst = 0;
  int failures = 0;
  for (const auto& path : scripts) {
    std::ifstream in(path, std::ios::binary);
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string name = "@";
    name += path.filename().string();
    double ours = 1e30, theirs = 1e30;
    std::string out_ours, out_theirs;
    bool ok = true;
    for (int i = 0; i < runs && ok; i++) {
      double t;
      ok = run_ours(source, name, &t, &out_ours);
      ours = std::min(ours, t);
      if (ok && have_lua52) {
        ok = run_lua52(path.string(), &t, &out_theirs);
        theirs = std::min(theirs, t);
      }
    }
    if (!ok) {
      printf("%-12s failed\n", path.stem().c_str());
      failures++;
      continue;
    }
    if (have_lua52) {
      double ratio = ours / theirs;
      worst = std::max(worst, ratio);
      printf("%-12s %10.1f %10.1f %7.2f  %s\n", path.stem().c_str(), ours * 1e3, theirs * 1e3, ratio,
             out_ours == out_theirs ? "same" : "DIFFERENT");
      if (out_ours != out_theirs) failures++;
    } else {
      printf("%-12s %10.1f %10s\n", path.stem().c_str(), ours * 1e3, "-");
    }
  }
  if (have_lua52) printf("worst ratio %.2f (target 1.25 or lower)\n", worst);
  else printf("lua5.2 not found: no comparison\n");
  return failures ? 1 : 0;
}
