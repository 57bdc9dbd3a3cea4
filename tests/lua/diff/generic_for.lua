-- The generic for with custom iterators, stateless and stateful, and early break.
local buf = {}
local function w(...) for i = 1, select("#", ...) do buf[#buf + 1] = tostring((select(i, ...))) end end
local function flush() print(table.concat(buf)) buf = {} end
local function iter(t, i) i = i + 1 if t[i] then return i, t[i] end end
for i, v in iter, {"a", "b", "c"}, 0 do w(i, v, " ") end
flush()
local function chars(s)
  local i = 0
  return function() i = i + 1 if i <= #s then return string.sub(s, i, i) end end
end
for c in chars("xyz") do w(c, ".") end
flush()
for i, v in ipairs({10, 20, 30, 40}) do
  if v > 25 then break end
  w(v, " ")
end
flush()
local sum = 0
for k, v in next, {5, 6, 7} do sum = sum + v end
print(sum)
