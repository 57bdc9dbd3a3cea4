-- goto: continue in loops, breaking out of nested loops, and a backward jump.
local buf = {}
local function w(...) for i = 1, select("#", ...) do buf[#buf + 1] = tostring((select(i, ...))) end end
local function flush() print(table.concat(buf)) buf = {} end
for i = 1, 6 do
  if i % 2 == 0 then goto continue end
  w(i, " ")
  ::continue::
end
flush()
for i = 1, 3 do
  for j = 1, 3 do
    if i * j == 4 then goto done end
    w(i, ":", j, " ")
  end
end
::done::
flush()
local n = 0
::again::
n = n + 1
if n < 5 then goto again end
print(n)
do
  local k = 0
  ::top::
  k = k + 2
  if k < 9 then goto top end
  print(k)
end
