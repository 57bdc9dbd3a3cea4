-- Array tables: length, insertion and removal, holes at the end, ipairs stops at nil.
local t = {}
for i = 1, 10 do t[#t + 1] = i * 3 end
print(#t, t[1], t[10])
table.insert(t, 99)
print(#t, t[11])
print(table.remove(t), table.remove(t, 1), #t)
t[#t] = nil
print(#t)
local n = 0
for i, v in ipairs({5, 6, 7, nil, 9}) do n = n + i end
print(n)
local u = {1, 2, 3}
u[5] = 5
local count = 0
for _ in pairs(u) do count = count + 1 end
print(count)
print(table.concat({1, 2, 3}, ", "), table.concat({}, "x"), table.concat({"a", "b", "c"}, "", 2))
