-- Protected metatables, getmetatable and __metatable, tostring with __tostring.
-- budget: native callbacks (script code called from a native function cannot be stopped by the budget)
local t = setmetatable({}, {__metatable = "locked"})
print(getmetatable(t))
print(pcall(setmetatable, t, {}))
local u = setmetatable({}, {__tostring = function() return "custom" end})
print(tostring(u))
print(getmetatable({}), getmetatable(setmetatable({}, {})) ~= nil)
local mt = {}
local a = setmetatable({}, mt)
print(getmetatable(a) == mt)
