-- Concatenation around the short-string limit, with numbers and empty strings among the
-- operands, long chains in one expression, a __concat that the budget stops between number
-- operands, and lengths with and without __len.
local function show(s) print(#s, s) end
local t39 = string.rep("a", 39)
show(t39 .. 1)
show(t39 .. 12)
show(t39 .. "" .. 5 .. "")
show(1 .. t39 .. -7 .. "x")
show("" .. -32768)
show(32767 .. "")
show(0 .. "" .. -1)
local n, m = 123, -45
show(n .. "," .. m .. "," .. n .. "," .. m .. "," .. n .. "," .. m .. "," .. n .. "," .. m .. "|" .. t39)
local acc = ""
for i = -5, 60, 5 do acc = acc .. i .. (i % 2 == 0 and "" or ";") end
show(acc)
local short = "k" .. 7
print(short == "k7", rawequal(short, "k" .. "7"))
local long1 = t39 .. "xyz" .. 10
local long2 = t39 .. "xy" .. "z1" .. 0
print(long1 == long2, #long1)
local keyed = {}
keyed[long1] = 1
print(keyed[long2], keyed[t39 .. "xyz10"])
local plain = {1, 2, 3, nil, 5}
local withmt = setmetatable({1, 2}, {})
local withlen = setmetatable({}, {__len = function() return 42 end})
print(#plain >= 3, #withmt, #withlen, #"", #t39)
local mt = {__concat = function(a, b)
  local sum = 0
  for i = 1, 50 do sum = sum + i end
  local x = type(a) == "table" and a.v or a
  local y = type(b) == "table" and b.v or b
  return x .. "+" .. y .. "=" .. sum
end}
local o = setmetatable({v = "o"}, mt)
show(1 .. 2 .. o .. 3 .. 4)
show(o .. -5 .. "" .. t39)
show(7 .. o .. o)
