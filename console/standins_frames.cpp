// Stand-ins for the services of console/services.h that the frames, boot and screen code call,
// until their owners land: the least that keeps the frames sane.
#include "console/services.h"

void keyconfig_init() {}
void keyconfig_update() {}
void keyconfig_close() {}
void keyconfig_draw(vell_bitmap*) {}
void draw_paused_controls_menu(vell_bitmap*) {}
void update_punycode_encoding() {}
// Nothing is saved until the capture module lands: report failure, never success.
int save_png_screenshot(vell_bitmap*, int32_t, int32_t) { return 1; }
void record_video_frame(vell_bitmap*) {}
void reset_video() {}
int save_gif(int32_t, int32_t) { return 9; }
int32_t get_current_gif_len() { return 0; }
int32_t load_download_status() { return 0; }
void update_load_download() {}
void process_immediate_mode_keypresses() {}
int32_t continue_directory_listing() { return 0; }
void browse_init() {}
void browse_enter() {}
void update_audio_moment_cache() {}
