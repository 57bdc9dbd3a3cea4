-- Method calls through self: a class and a subclass made with metatables, objects made and their
-- methods (own and inherited) called in a loop.
local Point = {}
Point.__index = Point
function Point.new(x, y) return setmetatable({x = x, y = y}, Point) end
function Point:move(dx, dy)
  self.x = (self.x + dx) % 128
  self.y = (self.y + dy) % 128
  return self
end
function Point:dot(o) return self.x * o.x + self.y * o.y end
local Mover = setmetatable({}, {__index = Point})
Mover.__index = Mover
function Mover.new(x, y, vx, vy)
  local m = setmetatable(Point.new(x, y), Mover)
  m.vx, m.vy = vx, vy
  return m
end
function Mover:step() return self:move(self.vx, self.vy) end
local ms = {}
for i = 1, 64 do ms[i] = Mover.new(i, i * 2 % 128, i % 5 - 2, i % 3 - 1) end
local origin = Point.new(3, 5)
local s = 0
for r = 1, 12000 do
  for i = 1, #ms do
    local m = ms[i]
    m:step()
    s = (s + m:dot(origin)) % 29989
  end
  local p = Point.new(r % 128, r % 64)
  s = (s + p:move(1, 1):dot(origin)) % 29989
end
print(s)
