-- and/or/not with all kinds of values, truthiness of 0 and "", short circuits.
print(nil or "d", false or nil, 0 and "zero is true", "" and "empty is true")
print(not nil, not 0, not not "x")
local calls = 0
local function t() calls = calls + 1 return true end
local function f() calls = calls + 1 return false end
local r = f() and t()
r = t() or f()
print(calls, r)
print(1 and 2 or 3, nil and 2 or 3, false == nil, nil == nil)
local x = 5
print(x > 3 and "big" or "small", x > 9 and "big" or "small")
