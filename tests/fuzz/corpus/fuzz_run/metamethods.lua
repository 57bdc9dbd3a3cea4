local function slow(v) local s = 0 for i = 1, 30 do s = s + 1 end return v + s - 30 end
local mt = {__rotl = function(a, b) return slow(100 + b) end, __add = function(a, b) return slow(7) end,
  __index = function(t, k) return slow(k * 2) end, __newindex = function(t, k, v) rawset(t, k, slow(v + 1)) end,
  __eq = function(a, b) return slow(1) == 1 end, __lt = function(a, b) return slow(1) == 1 end,
  __le = function(a, b) return slow(0) == 1 end, __concat = function(a, b) return slow(5) end,
  __len = function(a) return slow(42) end, __call = function(self, x) return slow(x + 1) end,
  __peek = function(a, b) return slow(9) end, __tostring = function() return "T" end}
local t = setmetatable({}, mt)
local u = setmetatable({}, mt)
print(t <<> 3, t + 1, t[21], t == u, t < u, t <= u, 1 <= t, "a" .. t .. "b", #t, t(4), @t, tostring(t))
t.z = 10
print(rawget(t, "z"), getmetatable(t) == mt)
