// The killing side of the killed-writer test (tests/cartfile/killed_writer_test.cpp), a program of
// its own so that the processes it forks are small and quick to start and to end. For one writer:
// forks a child that saves two versions of a file in turn without end, waits until the child has
// saved once, kills it (SIGKILL) at a random moment of its next save, and looks at the file.
// Usage: killed_writer <writer> <folder> <kills> <seed>, the writer one of cart, cdata, config,
// capture. Prints "<writer>: <kills> kills, old <n>, new <n>, torn <n>, cut short <n>"; exit status
// 0, or 1 when the set-up failed or a child did not save.
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <random>
#include <sstream>
#include <string>

#include "console/capture/names.h"
#include "console/carts/cdata.h"
#include "console/carts/text_cart.h"
#include "console/machine/cart.h"
#include "console/machine/state.h"
#include "vell/core/strings.h"
#include "vell/core/vell.h"
#include "vell/gfx/bitmap.h"
#include "vell/lifetime/config.h"

namespace fs = std::filesystem;

namespace {

// What the saving child tells its parent: how many saves it finished and how long the last took.
struct child_progress {
  std::atomic<int32_t> saves{0};
  std::atomic<int64_t> last_save_us{0};
};

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Two versions of a cart, different in code and sprites.
cart_record* cart_version(int v) {
  cart_record* c = vell_create_mirl6_cart();
  std::mt19937 random(uint32_t(7 + v));
  for (int i = 0; i < 8000; i++) c->code[i] = char('a' + random() % 26);
  for (int y = 0; y < 128; y++)
    for (int x = 0; x < 128; x++) c->sprite_sheet->rows[y][x] = uint8_t((x + y + v * 5) & 15);
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 1;
  const std::string writer = argv[1];
  const fs::path folder = argv[2];
  const int kills = std::atoi(argv[3]);
  std::mt19937 random(uint32_t(std::atoi(argv[4])));

  clear_console_state(&pstate);
  vell_copy_text(vconfig.home, sizeof vconfig.home, (folder.string() + "/").c_str());
  fs::create_directories(folder / "carts");
  fs::create_directories(folder / "cdata");
  vell_copy_text(pstate.cdata_path, sizeof pstate.cdata_path, (folder / "cdata").string().append("/").c_str());
  cart_record* carts[2] = {cart_version(0), cart_version(1)};
  std::string wav[2];
  for (int v = 0; v < 2; v++) wav[v] = std::string(size_t(64) << 10, char('0' + v));

  fs::path file;
  std::function<void(int)> save;
  if (writer == "cart") {
    file = folder / "carts" / "killed.qv";
    save = [&](int v) { vell_save_mirl6_cart(carts[v], file.c_str()); };
  } else if (writer == "cdata") {
    file = folder / "cdata" / "killed.qvd.txt";
    vell_copy_text(pstate.cart_data_id, sizeof pstate.cart_data_id, "killed");
    save = [&](int v) {
      for (uint32_t& w : pstate.cart_data) w = 0x01010101u * uint32_t(v + 1);
      write_cdata_file();
    };
  } else if (writer == "config") {
    file = folder / "config.txt";
    save = [&](int v) {
      vconfig.config_sha1[0] = 0;  // no edit by another program to respect
      vconfig.sessions = 1000 + v;
      vell_config_save();
    };
  } else if (writer == "capture") {
    file = folder / "killed.wav";
    save = [&](int v) { capture_write_file(file.c_str(), wav[v].data(), int64_t(wav[v].size())); };
  } else {
    return 1;
  }

  // The two versions as the writer writes them; the file holds the first one to begin with.
  std::string bytes[2];
  for (int v : {1, 0}) {
    save(v);
    bytes[v] = read_file(file);
  }
  if (bytes[0].empty() || bytes[0] == bytes[1]) return 1;
  void* shared = mmap(nullptr, sizeof(child_progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return 1;

  int found[2] = {0, 0}, torn = 0, cut_short = 0;
  for (int k = 0; k < kills; k++) {
    auto* progress = new (shared) child_progress;
    const pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
      alarm(30);  // never outlive a test run that went away
      for (int v = 1;; v ^= 1) {
        const auto t = std::chrono::steady_clock::now();
        save(v);
        progress->last_save_us =
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t).count();
        progress->saves++;
      }
    }
    // Once the child is under way, somewhere in one of its saves.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (progress->saves.load() < 1 && std::chrono::steady_clock::now() < give_up) usleep(100);
    usleep(useconds_t(random() % uint64_t(progress->last_save_us.load() + 1)));
    kill(child, SIGKILL);
    int status = 0;
    if (waitpid(child, &status, 0) != child || progress->saves.load() < 1) {
      std::printf("%s: child %d did not save\n", writer.c_str(), k);
      return 1;
    }
    const std::string now = read_file(file);
    if (now == bytes[0]) found[0]++;
    else if (now == bytes[1]) found[1]++;
    else torn++;
    // The temporary file of a save cut short stays behind (nothing removes it); clear it away.
    for (const auto& e : fs::directory_iterator(file.parent_path()))
      if (e.is_regular_file() && e.path().filename().string().rfind(file.filename().string() + ".", 0) == 0) {
        fs::remove(e.path());
        cut_short++;
      }
  }
  std::printf("%s: %d kills, old %d, new %d, torn %d, cut short %d\n", writer.c_str(), kills, found[0], found[1], torn,
              cut_short);
  munmap(shared, sizeof(child_progress));
  vell_destroy_mirl6_cart(carts[0]);
  vell_destroy_mirl6_cart(carts[1]);
  return 0;
}
