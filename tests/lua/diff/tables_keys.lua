-- Keys of every kind: strings, numbers, negative and zero, booleans, tables; nil and removal.
local t = {}
t.name = "x"
t[1] = "one"
t[0] = "zero"
t[-1] = "minus"
t[true] = "yes"
local k = {}
t[k] = "table key"
t[2.5] = "half"
print(t.name, t[1], t[0], t[-1], t[true], t[k], t[2.5])
t.name = nil
print(t.name, next({}), rawequal(t, t))
local keys = {}
for key in pairs({a = 1, b = 2, c = 3}) do keys[#keys + 1] = key end
table.sort(keys)
print(table.concat(keys))
local m = {[1] = "a", [2] = "b", [3] = "c", x = 1}
print(#m)
