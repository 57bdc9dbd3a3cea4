// Cart data: the 256 bytes at 0x5e00 kept per cart id in "<id>.qvd.txt" in the cart-data folder.
#pragma once

#include <cstdint>

// 0 read or started empty; 1 no cart running, or no file; 2 a runtime error was raised; 3 null id.
int load_cdata(const char* id);
// 0 written or nothing to write; 1 the file could not be written (the dirty flag stays set).
int save_cdata();
int is_legal_cdata_cart_label_char(int c);

// The file steps alone, without the running-cart test: read id's file into the words (0, or 1
// when there is no file), and write the current id's words (0, or 1 on failure).
int read_cdata_file(const char* id);
int write_cdata_file();
