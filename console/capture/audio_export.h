// Audio export: sound effects rendered offline through the mixer to raw samples or WAV files (the
// -export option), the WAV capture of the mixer's recording, and the exporter's parameter list.
#pragma once

#include <cstdint>

struct vell_file;

constexpr int32_t EXPORT_CHUNK_BYTES = 366;  // 183 samples: one mixer tick
constexpr int32_t WAV_HEADER_BYTES = 44;

// The -export step on the loaded cart: 0 when every file was written, 1 otherwise.
int do_export(const char* name);
// One file (the current sound effect, 0) or, with a single "%d" in the name, one per sound effect;
// pattern >= 0 exports music from that pattern. 0 when every file was written.
int export_sfx(const char* name_pattern, int pattern);
// Renders sound effect sfx (pattern -1) or the music from pattern into out.
void export_raw(vell_file* out, int sfx, int pattern);
// Renders into memory and writes a WAV file; sfx -2 writes the recording instead. 0 when written.
int export_wav(const char* path, int sfx, int pattern);
// Ends the recording and writes it as a WAV capture file. 0 when written.
int save_stream_wav(int32_t in_output_folder);
// The 44-byte header of a WAV of data_bytes sample bytes (false when they do not fit its fields).
bool make_wav_header(int64_t data_bytes, uint8_t out[WAV_HEADER_BYTES]);
// 1 when s holds exactly one '%' and it begins "%d".
int is_integer_format_string(const char* s);

// The parameters of the exporter of stand-alone programs.
struct param_list0 {
  int32_t count;        // plain words stored
  char words[64][1024];
  int32_t value[256];   // by option letter; -1 when absent
  char p_text[128];     // the -p value as text
  char e_text[128];     // the -e value as text
};
// Parses text into the one static list (the next call overwrites it); null (after "bad argument") for an option that is not a letter a-z.
param_list0* extract_parameters(const char* text);
void do_import();
