-- Function calls: recursion, small leaf functions, varargs and multiple results.
local function fib(n)
  if n < 2 then return 1 end
  return (fib(n - 1) + fib(n - 2)) % 10007
end
local function add3(a, b, c) return a + b + c end
local function pair(a) return a, a + 1 end
local function count(...) return select("#", ...) end
local s = fib(27)
local t = 0
for r = 1, 100 do
  for i = 1, 15000 do
    local x, y = pair(i % 100)
    t = (t + add3(x, y, 1) + count(x, y)) % 29989
  end
end
print(s, t)
