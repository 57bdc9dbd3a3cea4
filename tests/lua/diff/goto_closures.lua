-- goto with locals captured by closures: each pass of a backward goto makes a new local.
local buf = {}
local function w(...) for i = 1, select("#", ...) do buf[#buf + 1] = tostring((select(i, ...))) end end
local function flush() print(table.concat(buf)) buf = {} end
local fs = {}
local i = 1
::loop::
local x = i * 3
fs[i] = function() return x end
i = i + 1
if i <= 4 then goto loop end
for k = 1, 4 do w(fs[k](), " ") end
flush()
for r = 1, 2 do
  local y = r
  do goto skip end
  y = 100
  ::skip::
  print(r, y)
end
