-- table.sort with the default order and with a comparison function; distinct keys.
-- budget: native callbacks (script code called from a native function cannot be stopped by the budget)
local buf = {}
local function w(...) for i = 1, select("#", ...) do buf[#buf + 1] = tostring((select(i, ...))) end end
local function flush() print(table.concat(buf)) buf = {} end
local t = {5, 2, 8, 1, 9, 3, 7, 4, 6}
table.sort(t)
print(table.concat(t, " "))
table.sort(t, function(a, b) return a > b end)
print(table.concat(t, " "))
local names = {"pear", "apple", "fig", "banana"}
table.sort(names)
print(table.concat(names, " "))
local recs = {{n = "c", v = 3}, {n = "a", v = 1}, {n = "b", v = 2}}
table.sort(recs, function(x, y) return x.v < y.v end)
for _, r in ipairs(recs) do w(r.n) end
flush()
local big = {}
for i = 1, 100 do big[i] = (i * 37) % 101 end
table.sort(big)
print(big[1], big[50], big[100])
