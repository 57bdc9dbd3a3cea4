-- Coroutines: a generator resumed many times, and a pipeline of two coroutines.
local function gen(n)
  return coroutine.create(function()
    for i = 1, n do coroutine.yield(i % 100) end
    return -1
  end)
end
local s = 0
for r = 1, 150 do
  local co = gen(5000)
  while true do
    local ok, v = coroutine.resume(co)
    if v == -1 then break end
    s = (s + v + r) % 29989
  end
end
local producer = coroutine.create(function()
  for r = 1, 30 do
    for i = 1, 20000 do coroutine.yield(i % 50) end
  end
  return nil
end)
local filter = coroutine.create(function()
  while true do
    local ok, v = coroutine.resume(producer)
    if v == nil then return nil end
    if v % 2 == 0 then coroutine.yield(v) end
  end
end)
local t = 0
while true do
  local ok, v = coroutine.resume(filter)
  if v == nil then break end
  t = (t + v) % 29989
end
print(s, t)
