-- Nested tables: building a tree, walking it recursively, and serialising in a fixed order.
local function node(v, l, r) return {v = v, l = l, r = r} end
local function insert(t, v)
  if not t then return node(v) end
  if v < t.v then t.l = insert(t.l, v) else t.r = insert(t.r, v) end
  return t
end
local root
for _, v in ipairs({50, 30, 70, 20, 40, 60, 80, 35, 65}) do root = insert(root, v) end
local out = {}
local function walk(t) if t then walk(t.l) out[#out + 1] = t.v walk(t.r) end end
walk(root)
print(table.concat(out, " "))
local function depth(t) if not t then return 0 end local a, b = depth(t.l), depth(t.r) return 1 + (a > b and a or b) end
print(depth(root))
local grid = {}
for y = 1, 4 do grid[y] = {} for x = 1, 4 do grid[y][x] = x * y end end
local rows = {}
for y = 1, 4 do rows[y] = table.concat(grid[y], ",") end
print(table.concat(rows, "/"))
