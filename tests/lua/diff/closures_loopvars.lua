-- Each loop iteration has its own local; upvalues are closed when the loop goes on.
local fs = {}
local i = 1
while i <= 3 do
  local j = i
  fs[#fs + 1] = function() return j end
  i = i + 1
end
for k = 1, 3 do fs[#fs + 1] = function() return k * 10 end end
for _, v in ipairs({7, 8}) do fs[#fs + 1] = function() return v end end
local out = {}
for n = 1, #fs do out[n] = fs[n]() end
print(table.concat(out, ","))
local acc = {}
repeat
  local x = #acc + 1
  acc[x] = function() return x end
until #acc == 4
print(acc[1](), acc[4]())
