-- Coroutine errors: errors inside, resuming dead ones, yield from inside pcall, wrap errors.
local function strip(m) return (string.gsub(tostring(m), "^[^:]*:%d+: ", "")) end
local co = coroutine.create(function() error("inside") end)
local ok, msg = coroutine.resume(co)
print(ok, strip(msg), coroutine.status(co))
print(coroutine.resume(co))
local co2 = coroutine.create(function()
  local ok, v = pcall(function() local x = coroutine.yield(1) return x * 2 end)
  coroutine.yield(v)
  return "end"
end)
print(coroutine.resume(co2))
print(coroutine.resume(co2, 21))
print(coroutine.resume(co2))
print(coroutine.resume(co2))
local w = coroutine.wrap(function() error({code = 7}) end)
local ok2, e = pcall(w)
print(ok2, type(e), e.code)
print(select("#", coroutine.running()))
