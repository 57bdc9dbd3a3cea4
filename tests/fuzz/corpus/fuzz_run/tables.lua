local t = {}
for i = 1, 300 do add(t, i % 17) end
print(#t, count(t, 3), del(t, 3), deli(t, 1), deli(t))
local p = pack(unpack(t, 1, 10))
print(p.n, select('#', unpack(p, 1, p.n)), select(-1, 1, 2, 3))
for k, v in pairs({a = 1, 2, 3}) do print(k, v) end
for i, v in ipairs({4, 5, nil, 6}) do print(i, v) end
local w = setmetatable({}, {__mode = "k"})
w[{}] = 1
local s = ""
for i = 1, 40 do s = s .. i .. "," end
print(#s, s[3], s[-1], next({}), inext({9}))
goto skip
print("no")
::skip::
for i = 32760, 32767 do s = i end
print(s, 7 \ 2, -7 \ 2, 1 / 0, 5 % 0, 0x1.8, 0b101.1, ~0, 1 << 4, -16 >> 2, @0x5f00)
