// Shared by the soak benchmarks: readings of a running player taken from outside it, once a minute.
// Resident memory is VmRSS of /proc/<pid>/status; the library's live-object count is read out of
// the process's memory at the address of `vell_items_created`, which the program's own symbol
// table gives, so the player runs exactly as shipped and reports nothing itself. Also: the
// least-squares slope of a series, the table of readings, and the checks of a finished run
// (the count its log gives at exit, the log's warnings).
#pragma once

#include <elf.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace soak {

namespace fs = std::filesystem;

// A fresh folder under TMPDIR (or /tmp) named after the soak, removed at the end.
struct temp_folder {
  fs::path path;
  explicit temp_folder(const char* bench) {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && tmp[0] ? tmp : "/tmp") + "/mirl6_" + bench + "_XXXXXX";
    if (mkdtemp(tmpl.data())) path = tmpl;
  }
  ~temp_folder() { remove(); }
  // True when the folder is gone afterwards.
  bool remove() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
    const bool gone = path.empty() || !fs::exists(path, ec);
    path.clear();
    return gone;
  }
};

inline std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Where a data symbol of an ELF64 program lies once loaded at `base` (the start of its first
// mapping): its value from .symtab, moved by the base for a position-independent program. 0 when
// the file has no such symbol (a stripped build).
inline uint64_t symbol_address(const fs::path& program, const char* name, uint64_t base) {
  const std::string f = read_file(program);
  const auto fits = [&](uint64_t at, uint64_t n) { return at <= f.size() && n <= f.size() - at; };
  if (!fits(0, sizeof(Elf64_Ehdr)) || std::memcmp(f.data(), ELFMAG, SELFMAG) != 0 || f[EI_CLASS] != ELFCLASS64)
    return 0;
  Elf64_Ehdr eh;
  std::memcpy(&eh, f.data(), sizeof eh);
  if (eh.e_shentsize != sizeof(Elf64_Shdr) || !fits(eh.e_shoff, uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr))) return 0;
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  std::memcpy(sections.data(), f.data() + eh.e_shoff, sections.size() * sizeof(Elf64_Shdr));
  // The lowest loaded address: what the first mapping's start stands for.
  uint64_t lowest = UINT64_MAX;
  if (eh.e_phentsize == sizeof(Elf64_Phdr) && fits(eh.e_phoff, uint64_t(eh.e_phnum) * sizeof(Elf64_Phdr))) {
    for (int i = 0; i < eh.e_phnum; i++) {
      Elf64_Phdr ph;
      std::memcpy(&ph, f.data() + eh.e_phoff + uint64_t(i) * sizeof ph, sizeof ph);
      if (ph.p_type == PT_LOAD && ph.p_vaddr < lowest) lowest = ph.p_vaddr & ~uint64_t(0xfff);
    }
  }
  for (const Elf64_Shdr& s : sections) {
    if (s.sh_type != SHT_SYMTAB || s.sh_link >= sections.size() || s.sh_entsize != sizeof(Elf64_Sym)) continue;
    const Elf64_Shdr& strings = sections[s.sh_link];
    if (!fits(s.sh_offset, s.sh_size) || !fits(strings.sh_offset, strings.sh_size)) continue;
    for (uint64_t at = 0; at + sizeof(Elf64_Sym) <= s.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym sym;
      std::memcpy(&sym, f.data() + s.sh_offset + at, sizeof sym);
      if (sym.st_name >= strings.sh_size) continue;
      const char* n = f.data() + strings.sh_offset + sym.st_name;
      if (strnlen(n, strings.sh_size - sym.st_name) == std::strlen(name) && std::strcmp(n, name) == 0)
        return eh.e_type == ET_DYN ? base - (lowest == UINT64_MAX ? 0 : lowest) + sym.st_value : sym.st_value;
    }
  }
  return 0;
}

// The start of the program's first mapping in the process (its file mapped from offset 0).
inline uint64_t load_base(pid_t pid) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec) return 0;
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  std::string line;
  while (std::getline(maps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, dev, inode, path;
    if (!(fields >> range >> perms >> offset >> dev >> inode) || !(fields >> path)) continue;
    if (path == exe.string() && std::stoull(offset, nullptr, 16) == 0) return std::stoull(range, nullptr, 16);
  }
  return 0;
}

// The library's live-object count of a running player.
struct live_count {
  pid_t pid = -1;
  uint64_t address = 0;

  bool attach(pid_t p, const fs::path& program) {
    pid = p;
    const uint64_t base = load_base(p);
    address = base ? symbol_address(program, "vell_items_created", base) : 0;
    int32_t v;
    return read(v);
  }
  bool read(int32_t& value) const {
    if (!address) return false;
    iovec local{&value, sizeof value}, remote{reinterpret_cast<void*>(address), sizeof value};
    return process_vm_readv(pid, &local, 1, &remote, 1, 0) == ssize_t(sizeof value);
  }
};

// Resident memory in KiB; -1 when the process is gone.
inline long rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, 6, "VmRSS:") == 0) return std::stol(line.substr(6));
  return -1;
}

struct reading {
  double minute = 0;
  long rss_kib = -1;
  long live = -1;  // -1: could not be read
  std::string note;
};

// Least-squares slope per minute of the readings from minute `from` on (NaN with fewer than two,
// or when one of them is missing).
template <typename F>
double slope(const std::vector<reading>& r, double from, F value) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const reading& x : r) {
    if (x.minute < from) continue;
    const double y = double(value(x));
    if (y < 0) return NAN;
    n++;
    sx += x.minute;
    sy += y;
    sxx += x.minute * x.minute;
    sxy += x.minute * y;
  }
  const double d = n * sxx - sx * sx;
  return n < 2 || d == 0 ? NAN : (n * sxy - sx * sy) / d;
}

inline void print_reading(const char* bench, const reading& r) {
  std::printf("%s: %6.2f min  rss %7ld KiB  live %6ld  %s\n", bench, r.minute, r.rss_kib, r.live, r.note.c_str());
  std::fflush(stdout);
}

// How the readings from the first whole minute on moved. The live count is exact: flat when it
// grows by less than 0.1 object a minute (a leak of one object per cart run or per capture is far
// above that). Resident memory still settles for a while as the heap reaches its high-water marks,
// so it is judged over the run's second half: flat when it grows by less than `rss_kib_per_min`
// there (not judged with fewer than three readings in it).
inline bool report_slopes(const char* bench, const std::vector<reading>& r, double rss_kib_per_min) {
  const auto rss_of = [](const reading& x) { return x.rss_kib; };
  const auto live_of = [](const reading& x) { return x.live; };
  const double half = std::max(1.0, r.empty() ? 1.0 : r.back().minute / 2);
  const double rss = slope(r, 1.0, rss_of), rss_late = slope(r, half, rss_of), live = slope(r, 1.0, live_of);
  long lo = -1, hi = -1, live_lo = -1, live_hi = -1;
  int late = 0;
  for (const reading& x : r) {
    if (x.minute < 1.0) continue;
    if (lo < 0 || x.rss_kib < lo) lo = x.rss_kib;
    if (x.rss_kib > hi) hi = x.rss_kib;
    if (live_lo < 0 || x.live < live_lo) live_lo = x.live;
    if (x.live > live_hi) live_hi = x.live;
    if (x.minute >= half) late++;
  }
  if (std::count_if(r.begin(), r.end(), [](const reading& x) { return x.minute >= 1.0; }) < 2) {
    std::printf("%s: too short to judge the slopes (fewer than two readings from minute 1 on)\n", bench);
    return true;
  }
  const bool rss_flat = late < 3 || (std::isfinite(rss_late) && rss_late < rss_kib_per_min);
  const bool live_flat = std::isfinite(live) && live < 0.1;
  std::printf("%s: from minute 1: rss %ld..%ld KiB, slope %+.2f KiB/min (from minute %.1f: %+.2f, limit %.0f%s); "
              "live %ld..%ld, slope %+.4f/min: %s\n",
              bench, lo, hi, rss, half, rss_late, rss_kib_per_min, late < 3 ? ", too few readings to judge" : "",
              live_lo, live_hi, live, rss_flat && live_flat ? "flat" : "GROWING");
  return rss_flat && live_flat;
}

// The count the library logs at exit ("vell_items_created: N"); -1 when the log has none.
inline long exit_count(const std::string& log) {
  const size_t at = log.rfind("vell_items_created: ");
  return at == std::string::npos ? -1 : std::stol(log.substr(at + 20));
}

// The log's warnings and errors (lines beginning with "** " after the time stamp), each with its count.
inline std::map<std::string, int> log_warnings(const std::string& log) {
  std::map<std::string, int> found;
  std::istringstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    const size_t at = line.find("** ");
    if (at != std::string::npos && line.find_first_not_of(' ', line.find(']') + 1) == at) found[line.substr(at)]++;
  }
  return found;
}

}  // namespace soak
