printh("before")
  #include ../x.lua
