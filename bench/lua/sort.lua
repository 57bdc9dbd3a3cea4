-- Sorting, written in the language: a quicksort over arrays of pseudo-random integers, and an
-- insertion sort that compares through a function argument.
local function quicksort(a, lo, hi)
  while lo < hi do
    local m = lo + hi
    local p = a[(m - m % 2) / 2]
    local i, j = lo, hi
    while i <= j do
      while a[i] < p do i = i + 1 end
      while a[j] > p do j = j - 1 end
      if i <= j then
        a[i], a[j] = a[j], a[i]
        i, j = i + 1, j - 1
      end
    end
    if j - lo < hi - i then
      quicksort(a, lo, j)
      lo = i
    else
      quicksort(a, i, hi)
      hi = j
    end
  end
end
local x = 1
local function fill(a, n)
  for i = 1, n do
    x = (x * 29 + 7) % 1021
    a[i] = x
  end
end
local check = 0
for r = 1, 60 do
  local a = {}
  fill(a, 2000)
  quicksort(a, 1, #a)
  for i = 2, #a do if a[i - 1] > a[i] then check = check + 1 end end
  check = (check + a[1] + a[1000] + a[2000]) % 29989
end
local function insertion_sort(a, before)
  for i = 2, #a do
    local v = a[i]
    local j = i - 1
    while j >= 1 and before(v, a[j]) do
      a[j + 1] = a[j]
      j = j - 1
    end
    a[j + 1] = v
  end
end
for r = 1, 30 do
  local a = {}
  fill(a, 300)
  insertion_sort(a, function(p, q) return p > q end)
  check = (check + a[1] + a[150] + a[300]) % 29989
end
print(check)
