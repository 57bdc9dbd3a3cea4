local function gen(n) return cocreate(function() for i = 1, n do yield(i) end return -1 end) end
local s = 0
local co = gen(50)
while true do local ok, v = coresume(co) if v == -1 then break end s = s + v end
print(s, costatus(co), coresume(co))
local inner = cocreate(function(x) local y = yield(x + 1) return y * 2 end)
local outer = cocreate(function() local ok, v = coresume(inner, 5) local w = yield(v) return coresume(inner, w) end)
print(coresume(outer)) print(coresume(outer, 21)) print(trace(outer, "t"))
local co2 = cocreate(function() local x = nil return x.y end)
print(coresume(co2))
