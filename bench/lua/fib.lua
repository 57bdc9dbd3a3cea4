-- Recursion: Lua-to-Lua calls with one argument and one result, nothing else.
local function fib(n)
  if n < 2 then return n end
  return (fib(n - 1) + fib(n - 2)) % 16381
end
local s = 0
for r = 1, 10 do s = (s + fib(27)) % 16381 end
print(s)
