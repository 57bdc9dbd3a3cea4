-- Script-to-script calls and returns: result counts against wanted counts, returns that close
-- upvalues, vararg callees, frames that need the stack to grow, and methods found along
-- __index chains that change while the program runs.

-- Every pairing of results given and results wanted, through locals, arguments and tables.
local function none() end
local function one() return 1 end
local function three() return 1, 2, 3 end
local function open_ended(...) return ... end
local a, b, c = none()
print(a, b, c)
a, b, c = one()
print(a, b, c)
a, b = three()
print(a, b)
a, b, c = three(), 10
print(a, b, c)
print(three())
print((three()))
print(#{three()}, #{three(), three()}, #{open_ended(4, 5, 6, 7)})
print(open_ended(three()))
print(select("#", open_ended()), select("#", open_ended(nil, nil)))

-- A frame returning several values while its locals are captured: the closures keep the values
-- the frame had, and each call gets its own.
local function make(n)
  local x, y = n, n * 2
  local function get() return x, y end
  local function bump() x = x + 1 y = y + 1 end
  return get, bump, x + y, n
end
local g1, b1, s1, n1 = make(3)
local g2, b2, s2 = make(10)
b1()
b1()
b2()
print(s1, n1, s2, g1())
print(g2())
-- The same through a loop whose body returns from inside nested blocks.
local function first_over(t, lim)
  for i = 1, #t do
    local v = t[i]
    if v > lim then
      return function() return v, i end, i
    end
  end
  return nil, 0
end
local f, at = first_over({4, 9, 2, 30, 7}, 8)
print(at, f())
f, at = first_over({1, 2}, 8)
print(f, at)

-- Vararg callees with fixed parameters, called with fewer, as many and more arguments.
local function va(p, q, ...)
  local n = select("#", ...)
  local s = 0
  for i = 1, n do s = s + (select(i, ...)) end
  return p, q, n, s
end
print(va())
print(va(1))
print(va(1, 2))
print(va(1, 2, 3, 4, 5))
local function count(...) return select("#", ...) end
local total = 0
for i = 1, 200 do total = total + count(i, i, i) + count() end
print(total)

-- Deep recursion with big frames: the stack grows while calls are being entered.
local function deep(n, ...)
  local l1, l2, l3, l4, l5, l6, l7, l8 = n, n, n, n, n, n, n, n
  if n == 0 then return select("#", ...) end
  return deep(n - 1, l1, ...) - (l1 + l2 + l3 + l4 + l5 + l6 + l7 + l8) + 8 * n
end
print(deep(150))
local function sum_to(n)
  if n == 0 then return 0 end
  local r = sum_to(n - 1)
  return (r + n) % 1000
end
print(sum_to(3000))

-- Methods through one, two and six levels of __index tables; a level changed mid-run; an
-- __index function at the end of a chain; a missing method.
local Base = {}
Base.__index = Base
function Base:kind() return "base" end
function Base:value() return self.v end
local Mid = setmetatable({}, {__index = Base})
Mid.__index = Mid
function Mid:kind() return "mid" end
local Leaf = setmetatable({}, {__index = Mid})
Leaf.__index = Leaf
local o = setmetatable({v = 7}, Leaf)
local seen = {}
for round = 1, 6 do
  seen[#seen + 1] = o:kind() .. o:value()
  if round == 2 then function Leaf:kind() return "leaf" end end
  if round == 3 then Leaf.kind = nil Mid.kind = nil end
  if round == 4 then function Base:value() return self.v * 2 end end
  if round == 5 then getmetatable(Mid).__index = {kind = function() return "other" end, value = function() return 0 end} end
end
print(table.concat(seen, " "))
local chain = {answer = 42}
for i = 1, 6 do chain = setmetatable({}, {__index = chain}) end
print(chain.answer, chain.missing)
local calls = 0
local Lazy = setmetatable({}, {__index = function(t, k) calls = calls + 1 return k .. "!" end})
local Top = setmetatable({}, {__index = setmetatable({}, {__index = Lazy})})
print(Top.hello, Top.world, calls)
print(pcall(function() return o:nothing() end) == false)
