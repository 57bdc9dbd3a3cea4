-- Numeric for loops: negative and fractional-free steps, empty ranges, loop variable is a copy.
local buf = {}
local function w(...) for i = 1, select("#", ...) do buf[#buf + 1] = tostring((select(i, ...))) end end
local function flush() print(table.concat(buf)) buf = {} end
for i = 10, 1, -3 do w(i, " ") end
flush()
for i = 1, 0 do print("never") end
for i = 5, 5 do w("once ") end
flush()
local n = 0
for i = 1, 10 do local j = i j = j * 2 n = n + j end
print(n)
for i = -3, 3, 2 do w(i, ",") end
flush()
local wv = 0
while wv < 7 do wv = wv + 2 end
print(wv)
local r = 0
repeat r = r + 3 until r > 10
print(r)
for i = 1, 3 do
  for j = i, 3 do w(i * j, " ") end
end
flush()
