-- String building: concatenation of numbers and strings, and reading characters back by length.
local total = 0
for r = 1, 1200 do
  local s = ""
  for i = 1, 300 do
    s = s .. i .. ","
  end
  total = (total + #s) % 29989
  local parts = {}
  for i = 1, 300 do
    parts[#parts + 1] = "x" .. (i % 10)
  end
  local joined = ""
  for i = 1, #parts do joined = joined .. parts[i] end
  total = (total + #joined) % 29989
end
local keys = 0
local t = {}
for i = 1, 30000 do t["k" .. (i % 500)] = i end
for i = 1, 500 do if t["k" .. i] then keys = keys + 1 end end
print(total, keys)
