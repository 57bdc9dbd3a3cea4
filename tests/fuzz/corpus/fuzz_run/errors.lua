assert(cocreate(function() local t = setmetatable({}, {__index = function(t, k) return t[k] end}) return t.x end))
local co = cocreate(function() local t = {} t[nil] = 1 end)
print(coresume(co))
print(coresume(cocreate(function() return ({}) < ({}) end)))
print(coresume(cocreate(function() local s = "a" s.x = 1 end)))
print(coresume(cocreate(function() for i = 1, "x" do end end)))
print(coresume(cocreate(function() setmetatable(setmetatable({}, {__metatable = 1}), {}) end)))
local function f(n) if n == 0 then return trace("deep") end return (f(n - 1)) end
print(f(30))
local function g(n) return g(n + 1) + 1 end
g(1)
