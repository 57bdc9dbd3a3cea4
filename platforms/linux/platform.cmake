# Linux x86-64: SDL2 shared, libcurl loaded at run time, wget and xdg-open started as tools.
set(MIRL6_PLATFORM_CHAR "l")
set(MIRL6_PLATFORM_DEFINES MIRL6_PLATFORM_LINUX=1 MIRL6_PLATFORM_CHAR='l')
