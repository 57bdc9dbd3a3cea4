-- Nested numeric loops with integer arithmetic, branches and locals; a while loop.
local s = 0
for i = 1, 8000 do
  for j = 1, 1000 do
    local a = (i + j) % 97
    if a > 48 then s = s + a - 40 else s = s - a + 7 end
    if s > 20000 then s = s - 20000 elseif s < -20000 then s = s + 20000 end
  end
end
local w = 0
for r = 1, 100 do
  local n = 0
  while n < 20000 do
    n = n + 1
    w = (w + n % 7) % 1000
  end
end
print(s, w)
