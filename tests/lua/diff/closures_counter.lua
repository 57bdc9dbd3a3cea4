-- Closures: counters with private state, shared upvalues, closures made in loops.
local buf = {}
local function w(...) for i = 1, select("#", ...) do buf[#buf + 1] = tostring((select(i, ...))) end end
local function flush() print(table.concat(buf)) buf = {} end
local function counter(start)
  local n = start
  return function(d) n = n + (d or 1) return n end, function() return n end
end
local inc, get = counter(10)
inc() inc(5) inc(-2)
print(get())
local inc2, get2 = counter(100)
inc2(1)
print(get(), get2())
local fs = {}
for i = 1, 5 do fs[i] = function() return i * i end end
for i = 1, 5 do w(fs[i](), " ") end
flush()
local shared = {}
do
  local x = 0
  shared.add = function(v) x = x + v end
  shared.get = function() return x end
end
shared.add(3) shared.add(4)
print(shared.get())
