-- A pipeline of wrapped coroutines: producer, filter, consumer.
local function producer(n)
  return coroutine.wrap(function() for i = 1, n do coroutine.yield(i) end end)
end
local function filter(src, pred)
  return coroutine.wrap(function()
    for v in src do if pred(v) then coroutine.yield(v) end end
  end)
end
local function map(src, f)
  return coroutine.wrap(function() for v in src do coroutine.yield(f(v)) end end)
end
local out = {}
for v in map(filter(producer(30), function(x) return x % 3 == 0 end), function(x) return x * x end) do
  out[#out + 1] = v
end
print(table.concat(out, " "))
