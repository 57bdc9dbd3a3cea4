-- Table reads and writes: a sieve over the array part, records with string fields, and a
-- table used as a map from small integers.
local n = 30000
local count = 0
for round = 1, 80 do
  local sieve = {}
  for i = 1, n do sieve[i] = true end
  for i = 2, 173 do
    if sieve[i] then
      for j = i * i, n, i do sieve[j] = false end
    end
  end
  count = 0
  for i = 2, n do if sieve[i] then count = count + 1 end end
end
local pts = {}
for i = 1, 200 do pts[i] = {x = i % 13, y = i % 7, vx = 1, vy = -1} end
for step = 1, 12000 do
  for i = 1, #pts do
    local p = pts[i]
    p.x = (p.x + p.vx) % 128
    p.y = (p.y + p.vy) % 128
  end
end
local sum = 0
for i = 1, #pts do sum = sum + pts[i].x + pts[i].y end
local m = {}
for r = 1, 20 do
  for i = 1, 20000 do m[i % 512 - 256] = (m[i % 512 - 256] or 0) + 1 end
end
print(count, sum, m[0], m[-256])
