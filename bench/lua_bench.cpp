// Script engine benchmark: runs each engine-bound script of bench/lua/ with the console's cycle
// budget on (a 30 fps slice, the collector stepped between slices, as in a cart) and off, and the same
// script under LuaJIT's interpreter (`luajit -joff`, the fastest plain interpreter Debian has) and
// Debian's lua5.2, in turn; prints the median CPU times, the ratios, the budget's own cost, and
// whether all printed the same output.
#include <algorithm>
#include <cmath>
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
// console_gc: the collector steps between slices, as in a cart; else it runs as it goes (a script
// without a budget is one slice, so it must).
bool run_ours(const std::string& source, const std::string& name, int32_t budget, bool console_gc, double* secs,
              std::string* output) {
  ScriptOptions opt;
  opt.budget = budget;
  opt.console_gc = console_gc;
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

// Another interpreter times the same work inside its own process (compile and run, no start-up),
// as ours is timed: `interp` is the command and its options, e.g. "lua5.2" or "luajit -joff".
bool run_other(const std::string& interp, const std::string& path, double* secs, std::string* output) {
  std::string cmd = interp +
      " -e \"local c = os.clock; local t = c(); dofile('" + path +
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

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

struct Column {
  std::vector<double> times;
  std::vector<double> ratios;  // against ours, per script
};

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
  bool have_luajit = system("luajit -v >/dev/null 2>&1") == 0;
  printf("%d rounds, each script run once a round by each; medians of times, and of the ratios round by round;\n"
         "CPU time of compile and run, no start-up\n", runs);
  printf("%-11s %9s %9s %9s %9s %8s %8s %7s  %s\n", "script", "ours ms", "nobudget", "luajit-j", "lua5.2",
         "x luajit", "x lua5.2", "budget", "output");
  std::vector<double> vs_jit, vs_52, overhead;
  int failures = 0;
  for (const auto& path : scripts) {
    std::ifstream in(path, std::ios::binary);
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string name = "@";
    name += path.filename().string();
    std::vector<double> ours, free_run, jit, l52;
    // Ratios are taken round by round, then their median: a neighbour slowing the machine for a
    // while then slows both sides of a ratio rather than one side's median.
    std::vector<double> r_jit, r_52, r_free;
    std::string out_ours, out_other;
    bool ok = true, same = true;
    for (int i = 0; i < runs && ok; i++) {
      double t;
      ok = run_ours(source, name, 0x44444, true, &t, &out_ours);
      ours.push_back(t);
      // The budget's own cost: budget on against off, both with the collector running as it goes
      // (collecting only between slices holds a slice's garbage, which costs time of its own).
      std::string out_free;
      double budgeted;
      ok = ok && run_ours(source, name, 0x44444, false, &budgeted, &out_free);
      ok = ok && run_ours(source, name, -1, false, &t, &out_free);
      free_run.push_back(t);
      same = same && out_free == out_ours;
      if (ok) r_free.push_back(budgeted / t);
      if (ok && have_luajit) {
        ok = run_other("luajit -joff", path.string(), &t, &out_other);
        jit.push_back(t);
        r_jit.push_back(ours.back() / t);
        same = same && out_other == out_ours;
      }
      if (ok && have_lua52) {
        ok = run_other("lua5.2", path.string(), &t, &out_other);
        l52.push_back(t);
        r_52.push_back(ours.back() / t);
        same = same && out_other == out_ours;
      }
    }
    if (!ok) {
      printf("%-11s failed\n", path.stem().c_str());
      failures++;
      continue;
    }
    double o = median(ours), f = median(free_run);
    overhead.push_back(median(r_free));
    printf("%-11s %9.1f %9.1f", path.stem().c_str(), o * 1e3, f * 1e3);
    if (have_luajit) printf(" %9.1f", median(jit) * 1e3);
    else printf(" %9s", "-");
    if (have_lua52) printf(" %9.1f", median(l52) * 1e3);
    else printf(" %9s", "-");
    if (have_luajit) {
      vs_jit.push_back(median(r_jit));
      printf(" %8.2f", vs_jit.back());
    } else {
      printf(" %8s", "-");
    }
    if (have_lua52) {
      vs_52.push_back(median(r_52));
      printf(" %8.2f", vs_52.back());
    } else {
      printf(" %8s", "-");
    }
    printf(" %+6.1f%%  %s\n", (overhead.back() - 1) * 100, same ? "same" : "DIFFERENT");
    if (!same) failures++;
  }
  auto geo = [](const std::vector<double>& v) {
    double s = 0;
    for (double x : v) s += std::log(x);
    return v.empty() ? 0.0 : std::exp(s / (double)v.size());
  };
  auto worst = [](const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); };
  if (have_luajit) {
    bool met = geo(vs_jit) <= 1.0 && worst(vs_jit) <= 1.5;
    printf("against luajit -joff: geo-mean %.2f, worst %.2f (targets 1.00 and 1.50): %s\n", geo(vs_jit),
           worst(vs_jit), met ? "met" : "MISSED");
  } else {
    printf("luajit not found (Debian package luajit): no comparison with its interpreter\n");
  }
  if (have_lua52) printf("against lua5.2: geo-mean %.2f, worst %.2f\n", geo(vs_52), worst(vs_52));
  else printf("lua5.2 not found: no comparison\n");
  printf("budget on against -nobudget: geo-mean %+.1f%% (target +5.0%% or less): %s\n", (geo(overhead) - 1) * 100,
         geo(overhead) <= 1.05 ? "met" : "MISSED");
  return failures ? 1 : 0;
}
