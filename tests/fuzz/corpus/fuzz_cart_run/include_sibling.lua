printh("before")
#include printh.lua
