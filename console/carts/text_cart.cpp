// The text cart: the writer puts every non-empty part of a record into its section, the reader
// takes them back. Lines may be of any length: escaped code reaches 7 bytes a character.
#include "console/carts/text_cart.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "console/machine/cart.h"
#include "console/machine/state.h"
#include "vell/sound/audio.h"
#include "vell/files/disk.h"
#include "vell/gfx/bitmap.h"
#include "vell/core/mem.h"
#include "vell/text/glyphs.h"
#include "vell/core/vell.h"
#include "vell/core/strings.h"
#include "vell/files/vdisk.h"
#include "vell/core/sha1.h"
#include "vell/platform/platform.h"
#include "vell/core/clock.h"
#include "vell/platform/host.h"

namespace {

// The reader only looks for the "mirl-6 cartridge" text of this line; the rest is not checked.
constexpr const char* kHeader = "mirl-6 cartridge // https://mirl-6.example\n";
// Most bytes a meta section's buffer takes: a longer header line drops the section, and a later
// line that would pass the limit is dropped whole.
constexpr int32_t kMetaMax = 262143;
constexpr int32_t kMostTextCart = 64 << 20;  // a text cart larger than this is not a cart

const char kHex[] = "0123456789abcdef";

// Writes the low byte only, as two lowercase digits: 0x13c gives "3c".
void put_hex2(std::string& s, uint32_t v) {
  s += kHex[(v >> 4) & 15];
  s += kHex[v & 15];
}

int32_t clamp_byte(int32_t v, int32_t hi) { return std::clamp(v, 0, hi); }

// An effect counts as empty when it has its reset values, which per this test are speed 1 for
// effect 0 and 16 for the others, no loop, editor mode 0 and all notes zero.
bool effect_is_empty(const sfx_record& e, int32_t n) {
  if (e.editor_mode != 0 || e.speed != (n == 0 ? 1 : 16) || e.loop_start != 0 || e.loop_end != 0) return false;
  for (const sfx_note& note : e.notes)
    if (note.pitch || note.waveform || note.volume || note.effect || note.custom) return false;
  return true;
}

bool bitmap_is(const vell_bitmap* b, int32_t w, int32_t h) {
  return b && b->depth == 8 && b->width == w && b->height == h && b->pixels;
}

// A hexadecimal field of exactly n digits (either case) at line[at]; false when it does not scan.
bool scan_hex(std::string_view line, size_t at, int n, int32_t* out) {
  int32_t v = 0;
  for (int k = 0; k < n; k++) {
    if (at + size_t(k) >= line.size()) return false;
    const char c = line[at + size_t(k)];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    v = v * 16 + d;
  }
  *out = v;
  return true;
}

// Character k of the line, 0 past its end (the reader's cleared line buffer).
int char_at(std::string_view line, size_t k) { return k < line.size() ? uint8_t(line[k]) : 0; }

enum class section { none, lua, gfx, gff, map, sfx, music, label, change_mask, meta };

bool starts_with(std::string_view line, std::string_view prefix) { return line.substr(0, prefix.size()) == prefix; }

// Whether every character of the line is one of the digits.
bool all_of(std::string_view line, std::string_view digits) {
  return line.find_first_not_of(digits) == std::string_view::npos;
}

constexpr std::string_view kLowerHex = "0123456789abcdef";
constexpr std::string_view kAnyHex = "0123456789abcdefABCDEF";
// The digits int2base32char writes (0-9, a-v) and their uppercase forms, which base32char2int also
// accepts.
constexpr std::string_view kLabelDigits = "0123456789abcdefghijklmnopqrstuvABCDEFGHIJKLMNOPQRSTUV";

// A section line that is not in the form the writer gives reads on as the format says (missing
// digits are 0, missing fields keep their reset values), but a cart author should hear of it: the
// first few go to the log with their line numbers.
struct line_notes {
  std::string origin;
  // Counts every note, logged or not, so the destructor can report how many went unlogged.
  int32_t count = 0;
  static constexpr int32_t kMost = 10;

  void note(int32_t line, const std::string& what) {
    // The log takes messages of up to 900 characters: a long path is cut.
    if (++count <= kMost) vell_debugf("** text cart %.300s line %d: %s\n", origin.c_str(), line, what.c_str());
  }
  // The summary is logged when the notes object is destroyed, so a temporary one made for a single
  // note logs at once.
  ~line_notes() {
    if (count > kMost) vell_debugf("** text cart %.300s: %d more malformed lines\n", origin.c_str(), count - kMost);
  }
};

}  // namespace

// Only lowercase digits are read; uppercase and any other character give 0, so a gfx, gff, map or
// change-mask digit "F" reads as 0.
int hexchar2int(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

int int2base32char(int v) {
  // Values with bit 7 set take the letters g to v for their low four bits, so 0x8a gives 'q';
  // other values keep only their low four bits, so 0x1a gives 'a'.
  if (v & 128) return 'g' + (v & 15);
  return kHex[v & 15];
}

int base32char2int(int c) {
  int v = 0;
  if (c >= '0' && c <= '9') v = c - '0';
  else if (c >= 'a' && c <= 'v') v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'V') v = c - 'A' + 10;
  // The inverse of int2base32char: 'q' gives 26, which becomes 128 + 10 = 0x8a; a character that
  // is no digit gives 0.
  return v >= 16 ? 128 + (v - 16) : v;
}

// The whole text is built in memory and written with one call; each section is written only when
// it holds something other than its reset values, in the order code, gfx, label, gff, map, sfx,
// music, change mask, meta.
int vell_save_mirl6_cart_to_file(cart_record* cart, vell_file* file, int omit_header) {
  if (!cart || !file) return 1;
  std::string s;
  if (!omit_header) {
    s += kHeader;
    s += "version " + std::to_string(CART_FORMAT_VERSION) + "\n";
  }
  if (cart->code && cart->code[0]) {
    const size_t n = strnlen(cart->code, size_t(CART_CODE_BUFFER - 1));
    std::string code(cart->code, n);
    // Escaping can turn one character into up to 7, plus room for the terminator.
    std::string escaped(7 * n + 1, '\0');
    convert_glyphs_to_escaped(code.c_str(), escaped.data());
    s += "__lua__\n";
    s += escaped.c_str();
    s += "\n";
  }
  if (bitmap_is(cart->sprite_sheet, 128, 128)) {
    int32_t last = -1;
    // The inner loop stops as soon as row y is known to hold a pixel; rows after the last non-zero
    // one are not written, and the reader leaves them at zero.
    for (int32_t y = 0; y < 128; y++)
      for (int32_t x = 0; x < 128 && last < y; x++)
        if (cart->sprite_sheet->rows[y][x]) last = y;
    if (last >= 0) s += "__gfx__\n";
    for (int32_t y = 0; y <= last; y++) {
      // A pixel above 15 is written as 'f', since a gfx digit holds four bits.
      for (int32_t x = 0; x < 128; x++) s += kHex[std::min<int>(cart->sprite_sheet->rows[y][x], 15)];
      s += "\n";
    }
  }
  if (bitmap_is(cart->label, 128, 128)) {
    bool any = false;
    for (int32_t k = 0; k < 128 * 128 && !any; k++) any = cart->label->pixels[k] != 0;
    if (any) {
      s += "__label__\n";
      // The label is written whole, all 128 rows, followed by an empty line that ends the section
      // without a note.
      for (int32_t y = 0; y < 128; y++) {
        for (int32_t x = 0; x < 128; x++) s += char(int2base32char(cart->label->rows[y][x]));
        s += "\n";
      }
      s += "\n";
    }
  }
  if (std::any_of(std::begin(cart->sprite_flags), std::end(cart->sprite_flags), [](uint32_t f) { return f != 0; })) {
    s += "__gff__\n";
    for (int row = 0; row < 2; row++) {
      // 256 flags in two rows of 128, two digits each: the 256-character form the reader expects
      // from version 3 on.
      for (int k = 0; k < 128; k++) put_hex2(s, cart->sprite_flags[row * 128 + k] & 0xff);
      s += "\n";
    }
  }
  if (bitmap_is(cart->map, 128, 64)) {
    int32_t last = -1;
    // Only rows 0 to 31 of the 64-row map are examined and written.
    for (int32_t y = 0; y < 32; y++)
      for (int32_t x = 0; x < 128 && last < y; x++)
        if (cart->map->rows[y][x]) last = y;
    if (last >= 0) s += "__map__\n";
    for (int32_t y = 0; y <= last; y++) {
      for (int32_t x = 0; x < 128; x++) put_hex2(s, cart->map->rows[y][x]);
      s += "\n";
    }
  }
  {
    // The mixer reads effects and patterns on the audio thread.
    vell_audio_lock lock;
    int32_t last = -1;
    for (int32_t n = 0; n < CART_SFX_COUNT; n++)
      if (!effect_is_empty(cart->sound.sfx[n], n)) last = n;
    if (last >= 0) s += "__sfx__\n";
    for (int32_t n = 0; n <= last; n++) {
      const sfx_record& e = cart->sound.sfx[n];
      // Editor mode goes in bit 0 and the filters in bits 1 to 7; the reader splits the first
      // field the same way.
      put_hex2(s, uint32_t((e.editor_mode ? 1 : 0) | (e.filters & 0xfe)));
      put_hex2(s, uint32_t(clamp_byte(e.speed, 255)));
      put_hex2(s, uint32_t(clamp_byte(e.loop_start, 255)));
      put_hex2(s, uint32_t(clamp_byte(e.loop_end, 255)));
      for (const sfx_note& note : e.notes) {
        put_hex2(s, uint32_t(clamp_byte(note.pitch, 63)));
        // A note takes five characters: two for pitch, then the waveform with the custom flag as
        // bit 3, the volume and the effect, so a line is 8 plus 5 per note characters, the 168 the
        // reader checks for.
        s += kHex[clamp_byte(note.waveform, 7) + (note.custom ? 8 : 0)];
        s += kHex[clamp_byte(note.volume, 7)];
        s += kHex[clamp_byte(note.effect, 7)];
      }
      s += "\n";
    }
    last = -1;
    for (int32_t n = 0; n < CART_PATTERN_COUNT; n++) {
      bool plain = cart->sound.music_flags[n] == 0;
      // A pattern is plain when it has no flags and its channels hold 0x41 to 0x44 in order;
      // trailing plain patterns are not written.
      for (uint32_t c = 0; c < 4; c++) plain = plain && cart->sound.music_channels[n][c] == 0x41 + c;
      if (!plain) last = n;
    }
    if (last >= 0) {
      s += "__music__\n";
      for (int32_t n = 0; n <= last; n++) {
        put_hex2(s, cart->sound.music_flags[n] & 0xff);
        s += " ";
        // A row reads as two flag digits, a blank, then eight channel digits: the 11-character
        // form the reader checks for from version 3 on.
        for (uint32_t c = 0; c < 4; c++) put_hex2(s, cart->sound.music_channels[n][c] & 0xff);
        s += "\n";
      }
      s += "\n";
    }
  }
  if (std::any_of(std::begin(cart->change_mask), std::end(cart->change_mask), [](uint8_t b) { return b != 0xff; })) {
    s += "__change_mask__\n";
    // The change mask is one line of two digits per byte, written only when some byte is not 0xff.
    for (uint8_t b : cart->change_mask) put_hex2(s, b);
    s += "\n";
  }
  for (int32_t i = 0; i < cart->meta_count && cart->meta_sections; i++) {
    const vell_file* m = cart->meta_sections[i];
    if (!m || !m->data) continue;
    const auto* d = reinterpret_cast<const char*>(m->data);
    const size_t size = size_t(std::max(m->size, 0));
    // A meta buffer holds its header line, a NUL, then the body lines, each already ending with
    // "\n" except a final line that had none; the header is written back followed by a line end.
    const size_t head = strnlen(d, size);
    s.append(d, head);
    s += "\n";
    if (head + 1 < size) s.append(d + head + 1, size - head - 1);
  }
  // A text larger than half of VELL_MAX_BLOCK is refused, and the write must take every byte or
  // the save fails.
  if (s.size() > size_t(VELL_MAX_BLOCK / 2)) return 1;
  return vell_fwrite(s.data(), 1, int32_t(s.size()), file) == int32_t(s.size()) ? 0 : 1;
}

vell_file* vell_save_mirl6_cart_to_buffer(cart_record* cart) {
  vell_file* buffer = vell_create_buffer(65536);
  if (!buffer) return nullptr;
  // On a failed write the buffer is destroyed and null is returned, so callers never see a partial
  // cart.
  if (vell_save_mirl6_cart_to_file(cart, buffer, 0) != 0) {
    vell_destroy_buffer(buffer);
    return nullptr;
  }
  return buffer;
}

int vell_save_mirl6_cart(cart_record* cart, const char* path) {
  if (!cart || !path) return 1;
  vell_file* buffer = vell_save_mirl6_cart_to_buffer(cart);
  if (!buffer) return 1;
  // The finished text is handed to vell_save_file_safely in one piece.
  const int saved = vell_save_file_safely(path, buffer->data, buffer->size);
  vell_destroy_buffer(buffer);
  return saved == 0 ? 0 : 1;
}

namespace {

// origin names the cart in the log's notes of malformed lines.
cart_record* read_text_cart(const uint8_t* bytes, int32_t size, int allow_headerless, const char* origin) {
  // Status 1 means the version is newer than this build reads, 2 that the code is too long; both
  // come with a null result.
  pstate.cart_load_status = 0;
  if (!bytes || size < 0 || size > kMostTextCart) return nullptr;
  const std::string_view data(reinterpret_cast<const char*>(bytes), size_t(size));

  size_t at = 0;
  bool last_unterminated = false;
  int32_t line_number = 0;
  // The next line (without its end); false at the end of the data.
  auto next_line = [&](std::string_view& line) {
    if (at >= data.size()) return false;
    line_number++;
    // A line ends at "\r", "\n" or "\r\n": "a\r\r\nb" gives "a", an empty line, then "b".
    const size_t end = data.find_first_of("\r\n", at);
    if (end == std::string::npos) {
      line = data.substr(at);
      at = data.size();
      last_unterminated = true;
      return true;
    }
    line = data.substr(at, end - at);
    at = end + 1;
    if (data[end] == '\r' && at < data.size() && data[at] == '\n') at++;
    return true;
  };

  std::string_view line;
  if (!next_line(line)) return nullptr;
  int32_t version = CART_FORMAT_VERSION;
  bool pending_first = false;
  // Without a header the first line is content, kept for handle, and the version is taken as the
  // current one.
  if (allow_headerless && line.find("mirl-6 cartridge") == std::string_view::npos) {
    pending_first = true;
  } else {
    const size_t m = line.find('m');
    // The header test starts at the first 'm' of the line, so bytes before the text are allowed
    // only if they hold no 'm': "my mirl-6 cartridge" is refused.
    if (m == std::string_view::npos || line.substr(m, 16) != "mirl-6 cartridge") return nullptr;
    std::string_view vline;
    version = 0;
    bool version_read = false;
    // The second line is consumed whether or not it is a version line, so it is never read as
    // content; without one the version is 0.
    if (next_line(vline)) {
      std::string v(vline);
      int parsed = 0;
      version_read = std::sscanf(v.c_str(), "version %d", &parsed) == 1;
      if (version_read) version = parsed;
    }
    if (!version_read) line_notes{origin}.note(2, "no \"version n\" line: read as version 0");
    if (version > CART_FORMAT_VERSION && !vconfig.accept_future) {
      pstate.cart_load_status = 1;
      return nullptr;
    }
  }

  cart_record* cart = vell_create_mirl6_cart();
  if (!cart) return nullptr;
  cart->version = version;

  section current = section::none;
  // Row within the current section; opening a section resets it, while a second __lua__ section
  // carries on appending to the code.
  int32_t row = 0;
  int32_t code_length = 0;
  bool code_started = false;
  std::string converted;
  bool failed = false;
  // Only the first line of a change-mask section is read; this becomes true once it has been.
  bool change_mask_read = false;
  line_notes notes{origin};
  int32_t empty_line = 0;  // an empty row, noted only when more rows of its section follow

  // Notes a content line that is not in the writer's form for its section; empty_before is the
  // number of an empty line just before it in the same section, or 0.
  auto check_line = [&](std::string_view l, int32_t empty_before) {
    struct form {
      const char* name;
      int32_t rows;             // rows the section holds; later ones are ignored
      size_t width;             // characters a row has
      std::string_view digits;  // characters a row is made of
      const char* digit_words;  // the same, for the note
    };
    form f{};
    switch (current) {
      case section::none:
        if (!l.empty()) notes.note(line_number, "a line outside any section (ignored)");
        return;
      case section::lua:
        if (l.find('\0') != std::string_view::npos)
          notes.note(line_number, "a NUL byte in a __lua__ line (the rest of the line is dropped)");
        return;
      case section::meta: return;
      case section::gfx: f = {"__gfx__", 128, 128, kLowerHex, "0-9 a-f"}; break;
      // From version 3 a flag takes two digits, 256 characters a row; earlier carts have one digit
      // per flag, 128 characters.
      case section::gff: f = {"__gff__", 2, size_t(version > 2 ? 256 : 128), kLowerHex, "0-9 a-f"}; break;
      case section::map: f = {"__map__", 64, 256, kLowerHex, "0-9 a-f"}; break;
      case section::sfx: f = {"__sfx__", CART_SFX_COUNT, 168, kAnyHex, "hexadecimal digits"}; break;
      case section::music:
        f = {"__music__", CART_PATTERN_COUNT, size_t(version > 2 ? 11 : 8), kAnyHex, "hexadecimal digits"};
        break;
      case section::label: f = {"__label__", 128, 128, kLabelDigits, "0-9 a-v"}; break;
      case section::change_mask:
        f = {"__change_mask__", 1, size_t(2 * CART_CHANGE_MASK_BYTES), kLowerHex, "0-9 a-f"};
        break;
    }
    // The change mask has a single row: 0 until its line is read, then 1, so every later line
    // counts as past the last row.
    const int32_t at_row = current == section::change_mask ? (change_mask_read ? 1 : 0) : row;
    const std::string name = f.name;
    if (l.empty()) {
      // An empty row inside the section is only remembered; it is noted when the next line of the
      // same section arrives, and never when it is past the last row.
      if (at_row < f.rows) empty_line = empty_before ? empty_before : line_number;
      return;
    }
    if (empty_before) notes.note(empty_before, "an empty line inside " + name + " (read as an empty row)");
    if (at_row >= f.rows) {
      notes.note(line_number, "a line past the last row of " + name + " (ignored)");
    } else if (l.size() != f.width) {
      notes.note(line_number, name + " line of length " + std::to_string(l.size()) + " (" + std::to_string(f.width) +
                                  " expected)");
    } else {
      // A music row with its flag field holds a blank after the flag's two digits.
      const bool flagged_music = current == section::music && version > 2;
      const bool ok = flagged_music ? l[2] == ' ' && all_of(l.substr(0, 2), f.digits) && all_of(l.substr(3), f.digits)
                                    : all_of(l, f.digits);
      if (!ok)
        notes.note(line_number, name + " line with a character other than " + f.digit_words +
                                    (flagged_music ? " (and the blank after the flags)" : ""));
    }
  };

  auto handle = [&](std::string_view l) {
    // An empty row that ends its section is no fault (the writer ends music and the label so).
    const int32_t empty_before = std::exchange(empty_line, 0);
    if (starts_with(l, "__lua__")) return void(current = section::lua);
    auto open = [&](section s) {
      current = s;
      row = 0;
    };
    if (starts_with(l, "__gfx__")) return open(section::gfx);
    if (starts_with(l, "__gff__")) return open(section::gff);
    if (starts_with(l, "__map__")) return open(section::map);
    if (starts_with(l, "__sfx__")) return open(section::sfx);
    if (starts_with(l, "__music__")) return open(section::music);
    if (starts_with(l, "__label__")) return open(section::label);
    // Reopening a change-mask section lets its first line be read again, replacing the earlier
    // mask.
    if (starts_with(l, "__change_mask__")) {
      change_mask_read = false;
      return open(section::change_mask);
    }
    if (starts_with(l, "__meta:")) {
      // The record ends the header at a NUL byte, so the header stops at the line's first one:
      // a NUL inside it could not be told from the one after it when the cart is written.
      if (const size_t nul = l.find('\0'); nul != std::string_view::npos) {
        notes.note(line_number, "a NUL byte in a __meta: line (the rest of the line is dropped)");
        l = l.substr(0, nul);
      }
      vell_file* buf = vell_create_buffer(256);
      auto** grown = static_cast<vell_file**>(
          vell_realloc(cart->meta_sections, int32_t(sizeof(vell_file*)) * (cart->meta_count + 1)));
      // When the buffer, the grown array or the header's length fails, the section is dropped:
      // with no current section its lines are noted as outside any section and ignored.
      if (!buf || !grown || l.size() > size_t(kMetaMax)) {
        vell_destroy_buffer(buf);
        if (grown) cart->meta_sections = grown;
        current = section::none;
        return;
      }
      cart->meta_sections = grown;
      cart->meta_sections[cart->meta_count++] = buf;
      // Header, then a NUL: the layout the writer splits on when the cart is saved.
      vbuffer_add_data(buf, l.data(), int32_t(l.size()));
      const char nul = 0;
      vbuffer_add_data(buf, &nul, 1);
      current = section::meta;
      return;
    }
    // Section headers return above, so only content lines are checked against their section's
    // form.
    check_line(l, empty_before);
    switch (current) {
      case section::none:
        break;
      case section::lua: {
        std::string raw(l);
        converted.assign(raw.size() + 1, '\0');
        convert_escaped_to_glyphs(raw.c_str(), converted.data());
        // The converted line is measured with strlen, so anything after a NUL in it is dropped.
        const int32_t n = int32_t(std::strlen(converted.c_str()));
        const int32_t add = (code_started ? 1 : 0) + n;
        // The joining newline counts towards TEXT_CART_MAX_CODE; going over fails the whole load,
        // since the loop below stops on failed.
        if (int64_t(code_length) + add > TEXT_CART_MAX_CODE) {
          failed = true;
          pstate.cart_load_status = 2;
          return;
        }
        // Code lines are joined with "\n" and the code keeps a terminator after every line, with
        // no line end after the last one.
        if (code_started) cart->code[code_length++] = '\n';
        std::memcpy(cart->code + code_length, converted.data(), size_t(n));
        code_length += n;
        cart->code[code_length] = 0;
        code_started = true;
        break;
      }
      case section::gfx:
        if (row < 128)
          for (int x = 0; x < 128; x++) cart->sprite_sheet->rows[row][x] = uint8_t(hexchar2int(char_at(l, size_t(x))));
        row++;
        break;
      case section::gff:
        if (row < 2)
          for (int k = 0; k < 128; k++)
            cart->sprite_flags[row * 128 + k] =
                version > 2 ? uint32_t(hexchar2int(char_at(l, size_t(2 * k))) * 16 + hexchar2int(char_at(l, size_t(2 * k + 1))))
                            : uint32_t(hexchar2int(char_at(l, size_t(k))));
        row++;
        break;
      case section::map:
        if (row < 64)
          for (int x = 0; x < 128; x++)
            cart->map->rows[row][x] =
                uint8_t(hexchar2int(char_at(l, size_t(2 * x))) * 16 + hexchar2int(char_at(l, size_t(2 * x + 1))));
        row++;
        break;
      case section::sfx:
        if (row < CART_SFX_COUNT) {
          sfx_record& e = cart->sound.sfx[row];
          int32_t v[4];
          int got = 0;
          while (got < 4 && scan_hex(l, size_t(2 * got), 2, &v[got])) got++;
          if (got > 0) {
            e.filters = v[0] & 0xfe;
            e.editor_mode = v[0] & 1;
          }
          if (got > 1) e.speed = v[1];
          if (got > 2) e.loop_start = v[2];
          if (got > 3) e.loop_end = v[3];
          for (int n = 0; n < SFX_NOTE_COUNT; n++) {
            sfx_note& note = e.notes[n];
            // Note n starts at character 8 + 5n, so note 1 takes characters 13 to 17.
            const size_t base = 8 + size_t(5 * n);
            int32_t pitch, wave, vol, fx;
            // A note stops at its first field that does not scan, keeping the fields read before
            // it; bit 3 of the waveform or of the effect digit sets custom to 128.
            if (!scan_hex(l, base, 2, &pitch)) continue;
            note.pitch = pitch & 63;
            if (!scan_hex(l, base + 2, 1, &wave)) continue;
            if (wave & 8) note.custom = 128;
            note.waveform = wave & 7;
            if (!scan_hex(l, base + 3, 1, &vol)) continue;
            note.volume = vol & 7;
            if (!scan_hex(l, base + 4, 1, &fx)) continue;
            if (fx & 8) note.custom = 128;
            note.effect = fx & 7;
          }
        }
        row++;
        break;
      case section::music:
        if (row < CART_PATTERN_COUNT) {
          size_t base = 0;
          bool ok = true;
          if (version > 2) {
            int32_t flags;
            // The flag field needs some character at index 2; when it fails, no channel of the row
            // is read.
            ok = scan_hex(l, 0, 2, &flags) && char_at(l, 2) != 0;
            if (ok) cart->sound.music_flags[row] = uint32_t(flags);
            base = 3;
          }
          for (int c = 0; c < 4 && ok; c++) {
            int32_t w;
            ok = scan_hex(l, base + size_t(2 * c), 2, &w);
            if (!ok) break;
            // Before version 4 a channel of 0 is read as 0x41.
            if (version < 4 && w == 0) w = 0x41;
            cart->sound.music_channels[row][c] = uint32_t(w);
          }
        }
        row++;
        break;
      case section::label:
        if (row < 128) {
          // The label bitmap is created on the first label row when the record has none; if that
          // fails, the rows are skipped.
          if (!cart->label) cart->label = vell_create_bitmap(128, 128, 8);
          if (cart->label)
            for (int x = 0; x < 128; x++) cart->label->rows[row][x] = uint8_t(base32char2int(char_at(l, size_t(x))));
        }
        row++;
        break;
      case section::change_mask:
        if (!change_mask_read) {
          for (int k = 0; k < CART_CHANGE_MASK_BYTES; k++)
            cart->change_mask[k] =
                uint8_t(hexchar2int(char_at(l, size_t(2 * k))) * 16 + hexchar2int(char_at(l, size_t(2 * k + 1))));
          change_mask_read = true;
        }
        break;
      case section::meta: {
        vell_file* buf = cart->meta_sections[cart->meta_count - 1];
        if (int64_t(buf->size) + int64_t(l.size()) <= kMetaMax) {
          vbuffer_add_data(buf, l.data(), int32_t(l.size()));
          // Only a line that ends the file without a line end of its own comes back without one.
          if (!(at >= data.size() && last_unterminated)) vbuffer_add_data(buf, "\n", 1);
        }
        break;
      }
    }
  };

  // The first line of a headerless cart is handled before the loop reads on.
  if (pending_first) handle(line);
  while (!failed && next_line(line)) {
    // A line starting "##end_qv" ends the cart; nothing after it is read.
    if (starts_with(line, "##end_qv")) break;
    handle(line);
  }
  if (failed) {
    vell_destroy_mirl6_cart(cart);
    return nullptr;
  }
  return cart;
}

// What is left of the file, read whole: one byte past the largest cart tells a file too large
// from one that just fits, and a cart cut short while it is read does not load as a shorter cart.
cart_record* read_text_cart_file(vell_file* file, int allow_headerless, const char* origin) {
  pstate.cart_load_status = 0;
  // Asking for one byte past kMostTextCart lets read_text_cart refuse a larger file by its size.
  vell_file* rest = file ? vell_read_rest(file, kMostTextCart + 1, nullptr) : nullptr;
  if (!rest) return nullptr;
  cart_record* cart = read_text_cart(rest->data, rest->size, allow_headerless, origin);
  vell_fclose(rest);
  return cart;
}

}  // namespace

cart_record* vell_load_mirl6_cart_from_file(vell_file* file, int allow_headerless) {
  // The file's name, or "(in memory)" for a nameless one, names the cart in the notes of malformed
  // lines.
  return read_text_cart_file(file, allow_headerless, file && file->name[0] ? file->name : "(in memory)");
}

cart_record* vell_load_mirl6_cart_bytes(const uint8_t* bytes, int32_t size, const char* origin) {
  return read_text_cart(bytes, size, 0, origin ? origin : "(in memory)");
}

cart_record* vell_load_mirl6_cart(const char* path) {
  pstate.cart_load_status = 0;
  vell_file* f = path ? vell_fopen(path, "r") : nullptr;
  if (!f) return nullptr;
  cart_record* cart = read_text_cart_file(f, 0, path);
  vell_fclose(f);
  return cart;
}

int32_t vell_determine_cart_version(const cart_record* cart) {
  // Without a cart or code the lowest version, 8, is returned.
  if (!cart || !cart->code) return 8;
  const std::string_view code(cart->code, strnlen(cart->code, size_t(CART_CODE_BUFFER)));
  for (size_t p = code.find("[["); p != std::string_view::npos; p = code.find("[[", p + 1))
    if (p == 0 || code[p - 1] != '-') return 9;
  for (size_t p = code.find("printh"); p != std::string_view::npos; p = code.find("printh", p + 1)) {
    size_t q = p + 6;
    if (q >= code.size()) continue;
    const char c = code[q];
    // A "printh" followed by anything other than '(', a blank or a line end gives 10, so "printhx"
    // does; "printh" at the very end of the code is skipped.
    if (c != '(' && c != ' ' && c != '\n') return 10;
    while (q < code.size() && (code[q] == ' ' || code[q] == '\n')) q++;
    // A printh followed by blanks and then something other than '(' is skipped: printh "x" leaves
    // the version at 8.
    if (q >= code.size() || code[q] != '(') continue;
    int depth = 0;
    // Parentheses are counted from the opening one; a comma at depth 1 means a second argument, so
    // printh("a", "f") gives 10 while printh("a") leaves 8.
    for (size_t k = q; k < code.size(); k++) {
      if (code[k] == '(') depth++;
      else if (code[k] == ')' && --depth == 0) break;
      else if (code[k] == ',' && depth == 1) return 10;
    }
  }
  return 8;
}
