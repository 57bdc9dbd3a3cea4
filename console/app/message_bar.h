// The user volume and the mute toggle, each shown as a notice on the message bar
// (console/machine/notice.h).
#pragma once

void toggle_mute();
void display_system_volume();
// Control+minus and control+equals.
void volume_down();
void volume_up();
