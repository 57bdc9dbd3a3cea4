-- Two closures over the same local see each other's writes, before and after the block ends.
local get, set
do
  local v = 1
  get = function() return v end
  set = function(n) v = n end
  set(5)
  print(v, get())
end
set(9)
print(get())
local function make()
  local items = {}
  return function(x) items[#items + 1] = x end, function() return #items end
end
local add1, n1 = make()
local add2, n2 = make()
add1(1) add1(2) add2(3)
print(n1(), n2())
