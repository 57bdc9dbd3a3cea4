// The resource meter (64 frames of CPU use, host updates and accumulator fill) and the CPU spinner
// shown while a cart computes for a long time without ending a frame.
#pragma once

struct vell_bitmap;

void record_resource_data();
void draw_resource_data(vell_bitmap* target);
void draw_cpu_spinner(vell_bitmap* target);
