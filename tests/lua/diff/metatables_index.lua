-- __index chains for inheritance, __newindex proxies, rawget and rawset, __call.
local Base = {}
Base.__index = Base
function Base.new(n) return setmetatable({name = n}, Base) end
function Base:hello() return "hello " .. self.name end
function Base:kind() return "base" end
local Derived = setmetatable({}, {__index = Base})
Derived.__index = Derived
function Derived.new(n) local o = Base.new(n) return setmetatable(o, Derived) end
function Derived:kind() return "derived" end
local d = Derived.new("d")
print(d:hello(), d:kind(), Base.new("b"):kind())
local log = {}
local store = {}
local proxy = setmetatable({}, {
  __index = function(t, k) log[#log + 1] = "get " .. k return store[k] end,
  __newindex = function(t, k, v) log[#log + 1] = "set " .. k store[k] = v end,
})
proxy.a = 1
proxy.b = proxy.a + 1
print(proxy.b, rawget(proxy, "a"), table.concat(log, ";"))
rawset(proxy, "c", 3)
print(proxy.c, #log)
local callable = setmetatable({}, {__call = function(self, a, b) return a * b end})
print(callable(6, 7))
local defaults = setmetatable({}, {__index = {x = 0, y = 0}})
defaults.x = 5
print(defaults.x, defaults.y)
