-- buttons through registers 0x5f4c-0x5f53, time
function p(...) local s = '' for i = 1, select('#', ...) do s = s .. (i > 1 and ' ' or '') .. tostr((select(i, ...))) end printh(s) end
poke(0x5f4c, 0x21) p('btn', btn(0), btn(5), btn(1), btn())
poke(0x5f4d, 1) p('btn player 1', btn(0, 1), btn())
poke(0x5f4c, 0x80) p('btn clamps', btn(9), btn(-3), btn(0, 8), btn(0, -1))
poke(0x5f4c, 0) poke(0x5f4d, 0) p('btn none', btn(), btnp())
local t0 = time() flip() flip() flip() p('time after 3 frames', time() - t0, t() == time())
