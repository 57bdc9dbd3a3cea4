local t = {}
for i = 1, 10 do t[i] = i * i end
print(#t, t[3], t[10])
local s = ""
for i = 1, 5 do s = s .. i .. "," end
print(s)
local function fib(n) if n < 2 then return n end return fib(n-1) + fib(n-2) end
print(fib(20))
print(7/2, 1/0, -7 \ 2, 5 % 3, 2^10)
local co = cocreate(function(a, b) print("in", a, b) local c = yield(a + b) print("got", c) return "done" end)
print(coresume(co, 1, 2))
print(coresume(co, 10))
print(costatus(co))
print(coresume(co))
x = setmetatable({}, {__index = function(t, k) return k .. "!" end})
print(x.foo, x[5])
print(select('#', 1, nil, 3), select(-1, 1, 2, 3))
local a = {1,2,3}
add(a, 4) add(a, 0, 1)
print(unpack(a))
print(del(a, 2), count(a), deli(a))
print(tostring(nil), tostring(true), type(print))
