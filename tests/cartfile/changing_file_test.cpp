// Cart and pod files that another program cuts short while they are read: a stdio stream over a
// real file, whose contents are cut at a chosen moment (after the reader took the file's size, or
// after its first read). Every reader gives its error (no cart, no pod, no picture) rather than a
// cart made of what was left, and nothing crashes or hangs.
#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "console/carts/cart_image.h"
#include "console/carts/text_cart.h"
#include "tests/cartfile/cart_fixture.h"
#include "vell/gfx/image.h"
#include "vell/pods/pod.h"

namespace fs = std::filesystem;
using cartfile::cart_ptr;

namespace {

// The file under a stream, and what another program makes of it at the reader's read number
// `at_read` (counted in reads of the stream's small buffer).
struct changing_file {
  int fd = -1;
  int at_read = 1;
  size_t keep = 0;  // the file is cut to this many bytes
  int reads = 0;
};

ssize_t read_changing(void* cookie, char* buf, size_t n) {
  auto* c = static_cast<changing_file*>(cookie);
  if (++c->reads == c->at_read && ftruncate(c->fd, off_t(c->keep)) != 0) return -1;
  return read(c->fd, buf, n);
}

int seek_changing(void* cookie, off64_t* offset, int whence) {
  const off_t at = lseek(static_cast<changing_file*>(cookie)->fd, off_t(*offset), whence);
  if (at < 0) return -1;
  *offset = at;
  return 0;
}

int close_changing(void* cookie) { return close(static_cast<changing_file*>(cookie)->fd); }

// A library handle over the file at path, to be cut as `change` says.
vell_file* open_changing(const std::string& path, changing_file& change) {
  change.fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (change.fd < 0) return nullptr;
  FILE* stream = fopencookie(&change, "rb", {read_changing, nullptr, seek_changing, close_changing});
  if (!stream) return nullptr;
  setvbuf(stream, nullptr, _IOFBF, 512);
  return vell_fopen_stream(stream);
}

// The bytes a saver writes, read back from the file it wrote.
std::string saved_bytes(const std::function<bool(const std::string&)>& save, const std::string& path) {
  EXPECT_TRUE(save(path));
  return mirl6_test::read_file(path);
}

}  // namespace

class ChangingFile : public cartfile::appdata_fixture {};

TEST_F(ChangingFile, ReadersFailRatherThanLoadWhatWasLeft) {
  const cart_ptr cart(cartfile::full_cart());
  vell_pod* pod = vell_create_pod(4);
  for (int i = 0; i < 3; i++) {
    vell_bitmap* b = vell_create_bitmap(64, 64, 8);
    for (int p = 0; p < 64 * 64; p++) b->pixels[p] = uint8_t(p * (i + 3));
    vpod_add_item(pod, VPOD_BITMAP, b);
  }
  const struct {
    const char* reader;
    std::string bytes;
    std::function<bool(vell_file*)> loads;  // true when the reader gave a result
  } readers[] = {
      {"text cart",
       saved_bytes([&](const std::string& p) { return vell_save_mirl6_cart(cart.get(), p.c_str()) == 0; },
                   path("c.qv")),
       [](vell_file* f) {
         cart_record* c = vell_load_mirl6_cart_from_file(f, 0);
         vell_destroy_mirl6_cart(c);
         return c != nullptr;
       }},
      {"png cart",
       saved_bytes([&](const std::string& p) { return save_mirl6_cart_png(cart.get(), p.c_str()) == 0; },
                   path("c.qv.png")),
       [](vell_file* f) {
         cart_record* c = load_mirl6_cart_png_from_file(f);
         vell_destroy_mirl6_cart(c);
         return c != nullptr;
       }},
      {"rom",
       saved_bytes([&](const std::string& p) { return save_mirl6_cart_rom(cart.get(), p.c_str()) == 0; },
                   path("c.qv.rom")),
       [](vell_file* f) {
         cart_record* c = load_mirl6_cart_rom_from_file(f);
         vell_destroy_mirl6_cart(c);
         return c != nullptr;
       }},
      {"pod",
       saved_bytes(
           [&](const std::string& p) {
             vell_file* out = vell_fopen(p.c_str(), "wb");
             const bool ok = out && vell_save_pod_file("", pod, out) == 0;
             vell_fclose(out);
             return ok;
           },
           path("p.pod")),
       [](vell_file* f) {
         vell_pod* p = vell_load_pod_file("", f);
         vell_destroy_pod(p);
         return p != nullptr;
       }},
      {"png picture", mirl6_test::read_file(path("c.qv.png")),
       [](vell_file* f) {
         vell_bitmap* b = vell_load_png_from_file(f);
         vell_destroy_bitmap(b);
         return b != nullptr;
       }},
  };
  vell_destroy_pod(pod);

  for (const auto& r : readers) {
    SCOPED_TRACE(r.reader);
    ASSERT_GT(r.bytes.size(), 2048u);
    const std::string file = path("read.bin");
    {  // The file as it stands loads.
      mirl6_test::write_file(file, r.bytes);
      changing_file unchanged;
      unchanged.at_read = 0;
      vell_file* f = open_changing(file, unchanged);
      ASSERT_NE(f, nullptr);
      EXPECT_TRUE(r.loads(f));
      vell_fclose(f);
    }
    // Cut to nothing, to the end of the pod's first item (its header of 76 bytes and a bitmap
    // chunk of 4124), to half, to all but the last byte; before the first read and after it.
    for (size_t keep : {size_t(0), size_t(76 + 4124), r.bytes.size() / 2, r.bytes.size() - 1})
      for (int at_read : {1, 2}) {
        SCOPED_TRACE("cut to " + std::to_string(keep) + " bytes at read " + std::to_string(at_read));
        mirl6_test::write_file(file, r.bytes);
        changing_file change;
        change.at_read = at_read;
        change.keep = keep;
        vell_file* f = open_changing(file, change);
        ASSERT_NE(f, nullptr);
        const bool loaded = r.loads(f);
        // A reader that took the whole file in one read saw it before it changed: that loads.
        EXPECT_EQ(loaded, change.reads < at_read);
        vell_fclose(f);
      }
  }
}
