// The base library's process lifetime: main loop, start-up and shut-down.
#pragma once

int vell_main(int argc, char** argv);
