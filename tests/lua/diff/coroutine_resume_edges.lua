-- Resume edge cases: a coroutine resuming itself or its resumer, yields from nested calls, many
-- values each way, errors after yields, dead coroutines and bad arguments.
local function strip(m) return (string.gsub(tostring(m), "^[^:]*:%d+: ", "")) end
local self_co
self_co = coroutine.create(function(a)
  local ok, msg = coroutine.resume(self_co, a)
  print("self", ok, strip(msg))
  return a * 3
end)
print(coroutine.resume(self_co, 7))
local outer
local inner = coroutine.create(function()
  local ok, msg = coroutine.resume(outer)
  print("resumer", ok, strip(msg), coroutine.status(outer))
  coroutine.yield("from inner")
end)
outer = coroutine.create(function() return coroutine.resume(inner) end)
print(coroutine.resume(outer))
local function deep(n, v)
  if n == 0 then return coroutine.yield(v) end
  return deep(n - 1, v) + 1
end
local d = coroutine.create(function(v) return deep(20, v) end)
print(coroutine.resume(d, 5))
print(coroutine.resume(d, 100))
print(coroutine.resume(d, 1))
local many = coroutine.create(function(...)
  local n = select("#", ...)
  local t = {coroutine.yield(n, ...)}
  return #t, t[1], t[#t]
end)
local args = {}
for i = 1, 200 do args[i] = i * 2 end
local r = {coroutine.resume(many, table.unpack(args))}
print(#r, r[1], r[2], r[3], r[#r])
print(coroutine.resume(many, table.unpack(args, 1, 150)))
print(coroutine.resume(many, 1, 2, 3))
local later = coroutine.create(function(x)
  local y = coroutine.yield(x)
  local z = coroutine.yield(x + y)
  error({code = x + y + z})
end)
print(coroutine.resume(later, 1))
print(coroutine.resume(later, 2))
local ok, e = coroutine.resume(later, 3)
print(ok, type(e), e.code, coroutine.status(later))
print(coroutine.resume(later, 4))
local empty = coroutine.create(function() end)
print(coroutine.resume(empty, 1, 2))
print(coroutine.resume(empty))
local okb, eb = pcall(coroutine.resume, 42)
print(okb, (string.match(eb, "%(.*%)")))
print(select("#", coroutine.resume(coroutine.create(function() return nil, nil end))))
