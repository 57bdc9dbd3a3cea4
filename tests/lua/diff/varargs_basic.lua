-- Varargs: counting, selecting, passing on, packing and mixing with fixed parameters.
local function count(...) return select("#", ...) end
print(count(), count(nil), count(1, nil, 3), count(nil, nil))
local function second(...) return (select(2, ...)) end
print(second(1, 2, 3), second("a", "b"))
local function pass(...) return ... end
print(pass(1, 2, 3))
print((pass(1, 2, 3)))
local function fixed(a, b, ...) return a, b, count(...) end
print(fixed(1))
print(fixed(1, 2, 3, 4, 5))
local t = {pass(4, 5, 6)}
print(#t, t[3])
local t2 = {pass(4, 5, 6), 7}
print(#t2, t2[2])
local p = table.pack(1, nil, 3)
print(p.n, p[1], p[2], p[3])
print(table.unpack({1, 2, 3}, 2))
