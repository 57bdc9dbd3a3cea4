-- Enough work for many slices at the default budget, inside nested coroutines: the budget stops
-- budget: default only (long enough to be slow when stopped every two instructions)
-- them anywhere, and they go on where they stopped.
local function worker(id, n)
  return coroutine.create(function()
    local acc, s = 0, ""
    for i = 1, n do
      acc = (acc + i * id) % 9973
      if i % 500 == 0 then
        s = s .. acc .. ";"
        coroutine.yield(acc)
      end
    end
    return s
  end)
end
local outer = coroutine.create(function()
  local results = {}
  local ws = {worker(1, 6000), worker(2, 6000), worker(3, 6000)}
  local alive = #ws
  while alive > 0 do
    alive = 0
    for i, co in ipairs(ws) do
      if coroutine.status(co) ~= "dead" then
        local ok, v = coroutine.resume(co)
        if coroutine.status(co) == "dead" then results[i] = v else alive = alive + 1 end
      end
    end
  end
  return table.concat(results, "|")
end)
local ok, all = coroutine.resume(outer)
print(ok, #all, string.sub(all, 1, 40))
local t = {}
for i = 1, 20000 do t[i] = i % 97 end
local sum = 0
for i = 1, #t do sum = (sum + t[i] * 3) % 30011 end
print(sum)
