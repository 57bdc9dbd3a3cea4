-- Nested coroutines: a coroutine resuming another, status seen from each level, yields across levels.
local inner, outer
inner = coroutine.create(function(x)
  print("inner", coroutine.status(outer), coroutine.status(inner))
  local y = coroutine.yield(x + 1)
  return y * 2
end)
outer = coroutine.create(function()
  local ok, v = coroutine.resume(inner, 5)
  print("outer got", ok, v)
  local w = coroutine.yield(v)
  local ok2, v2 = coroutine.resume(inner, w)
  print("outer got", ok2, v2, coroutine.status(inner))
  return "outer done"
end)
print(coroutine.resume(outer))
print(coroutine.resume(outer, 21))
print(coroutine.status(outer), coroutine.status(inner))
local function chain(depth)
  if depth == 0 then coroutine.yield("bottom") return "up" end
  local co = coroutine.create(chain)
  local ok, v = coroutine.resume(co, depth - 1)
  local ok2, v2 = coroutine.resume(co)
  return v .. "/" .. v2 .. depth
end
local co = coroutine.create(chain)
print(coroutine.resume(co, 4))
print(coroutine.resume(co))
