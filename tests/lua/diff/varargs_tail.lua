-- Varargs through tail calls and in table constructors, select with negative indexes.
local function last(...) local n = select("#", ...) if n == 0 then return nil end return (select(n, ...)) end
print(last(1, 2, 3), last("x"), last())
local function sum(...)
  local s = 0
  for i = 1, select("#", ...) do s = s + (select(i, ...)) end
  return s
end
print(sum(), sum(1), sum(1, 2, 3, 4, 5, 6, 7, 8, 9, 10))
local function tail(n, ...) if n == 0 then return ... end return tail(n - 1, n, ...) end
print(tail(5))
print(select(-2, "a", "b", "c"))
local function wrap(...) local args = {...} return function() return table.unpack(args) end end
print(wrap(9, 8, 7)())
