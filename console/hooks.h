// Services of later modules that the machine calls by name: the application (CPU charge, console
// lines, palette glitch, display setting), the rasteriser (clip), sound (stopping a cart's sound),
// serial/GPIO and the cart savers. console/hooks.cpp holds weak stand-ins with the specified
// behaviour (or none) so the machine links and runs before those modules land; each module's own
// definition replaces its stand-in.
#pragma once

#include <cstdint>

struct cart_record;
struct sfx_record;
struct vell_bitmap;

// Application.
void spend_cpu(int n);  // also declared by console/math.h and lua/lhost.h
int32_t find_tab_line(int32_t line, int32_t* tab);
// Arms the extended-palette glitch once per run; returns its end time (ms).
uint32_t activate_extpal_glitch();
extern uint32_t extpal_glitch_end;  // 0 until armed; the run start clears it
void mirl_print(const char* text);
void mirl_print_2(const char* format, int32_t a, int32_t b);
int32_t mirl6_single_display_forced();  // the application's forced-single-display setting
// Editor tools: the map editor's selection (1 when cells are selected).
int get_selected_area(void* dbmp, int32_t rect[4]);

// Rasteriser: re-applies 0x5f20-0x5f23 to the draw target.
void update_gfx_clipping();

// Sound.
void vell_stop_mirl6_song(cart_record* cart);
void vell_stop_sfx(sfx_record* sfx);

// Serial: GPIO pins 0x5f80-0x5fff (declared in console/mem.h).

// Cart savers: 0 when written.
int vell_save_mirl6_cart(cart_record* cart, const char* path);
int save_mirl6_cart_png(cart_record* cart, const char* path);
