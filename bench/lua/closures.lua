-- Closures: creating them, calling them, and upvalues shared between them.
local function counter()
  local c = 0
  return function(d) c = c + d return c end, function() return c end
end
local total = 0
for r = 1, 20 do
  for i = 1, 20000 do
    local inc, get = counter()
    for j = 1, 5 do inc(j + r) end
    total = (total + get()) % 29989
  end
end
local fs = {}
for i = 1, 100 do fs[i] = function(x) return (x + i * 3) % 1009 end end
local acc = 0
for r = 1, 400 do
  for q = 1, 100 do
    for i = 1, 100 do acc = fs[i](acc) end
  end
end
print(total, acc)
