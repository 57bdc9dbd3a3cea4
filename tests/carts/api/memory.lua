-- memory, cart-data and serial functions
function p(...) local s = '' for i = 1, select('#', ...) do s = s .. (i > 1 and ' ' or '') .. tostr((select(i, ...))) end printh(s) end
function n(...) return select('#', ...) end
p('peek pen', peek(0x5f25), n(peek(0x6000, 3)), n(peek(0, 0)))
poke(0x4300, 0xff, 0xff) p('peek2 signed', peek2(0x4300))
poke(0x4300, 0, 0x80, 1, 0) p('peek4', peek4(0x4300))
poke(0x6000, 0x21) p('screen poke', pget(0, 0), pget(1, 0))
poke4(0x4300, 1.5) p('poke4', peek(0x4300, 4))
poke(0x4301, 9) poke(0x4301) p('poke missing value', peek(0x4301))
poke(0xffff, 7) p('address wraps', peek(-1))
poke2(0x6000, 0x4321) p('poke2 screen', pget(0, 0), pget(1, 0), pget(2, 0), pget(3, 0))
memset(0x4300, 7, 4) memcpy(0x4302, 0x4300, 4) p('memset memcpy', peek(0x4300, 6))
p('reload', reload(), reload(0x4300, 0, 4), reload(0, 0, 100, '__x'), n(reload(0, 0, 100, '../x')))
p('cstore', cstore(0, 0, 0, '__x'), n(cstore(0, 0, 4, '../x')))
p('serial', serial(0, 0x4300, 2, 0), serial(0, 0x4300, 0.5))
p('cartdata', cartdata('api_memory_cart'), dget(0), dget(64)) dset(1, 5) p('dset', dget(1))
