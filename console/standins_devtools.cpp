// Stand-ins for the services the development tools use whose owners have not landed: console
// lines, the message bar, the editor view, the bbs-code writers, the cart image builder and loader,
// and the export parameter parser. Each owner deletes its stand-in when it defines the service.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "console/machine/cart.h"
#include "console/services.h"
#include "vell/core/mem.h"
#include "vell/files/disk.h"

namespace {
void empty_out(char* out) {
  if (out) out[0] = '\0';
}
}  // namespace

// The bbs-code writers replace these: nothing is written, nothing goes on the clipboard.
void convert_sfxes_to_bbs_code(cart_record*, int, char* out, int) { empty_out(out); }
void convert_patterns_to_bbs_code(cart_record*, int, char* out, int) { empty_out(out); }

// The audio exporter's parameter parser replaces this (the same rules).
param_list0* extract_parameters(const char* text) {
  static param_list0 list;
  std::memset(&list, 0, sizeof list);
  for (int32_t& v : list.value) v = -1;
  if (!text) return &list;
  const size_t length = std::strlen(text);
  char* copy = static_cast<char*>(vell_malloc(int32_t(std::min<size_t>(length + 1, 0x7ffff000))));
  if (!copy || length > 0x7fffe000) {
    vell_free(copy);
    return nullptr;
  }
  std::memcpy(copy, text, length + 1);
  int pending = 0;
  char* save = nullptr;
  for (char* word = strtok_r(copy, " ,", &save); word; word = strtok_r(nullptr, " ,", &save)) {
    if (pending) {
      list.value[pending] = std::atoi(word);
      if (pending == 'p') std::snprintf(list.p_text, sizeof list.p_text, "%s", word);
      if (pending == 'e') std::snprintf(list.e_text, sizeof list.e_text, "%s", word);
      pending = 0;
    } else if (word[0] == '-') {
      const int letter = static_cast<unsigned char>(word[1]);
      if (letter < 'a' || letter > 'z') {
        mirl_print("bad argument");
        vell_free(copy);
        return nullptr;
      }
      if (std::strchr("fjltw", letter)) list.value[letter] = 1;
      else pending = letter;
    } else if (list.count < 64) {
      std::snprintf(list.words[list.count++], sizeof list.words[0], "%s", word);
    }
  }
  vell_free(copy);
  return &list;
}
