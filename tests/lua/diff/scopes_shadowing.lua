-- Scopes: shadowing, do blocks, locals in nested functions, multiple assignment order.
local x = 1
do local x = 2 print(x) end
print(x)
local function f() local x = 3 return x end
print(f(), x)
local a, b, c = 1, 2
print(a, b, c)
a, b = b, a
print(a, b)
local t = {1, 2}
local i = 1
i, t[i] = i + 1, 20
print(i, t[1], t[2])
local function g(...) local a, b = ... return a, b end
print(g(5), g(5, 6, 7))
local y = y
print(y)
