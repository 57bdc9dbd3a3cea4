-- String building with .., numbers in concatenation, lengths and comparisons.
local s = ""
for i = 1, 10 do s = s .. i end
print(s, #s)
local parts = {}
for i = 1, 5 do parts[#parts + 1] = "p" .. i * 2 end
print(table.concat(parts, "-"))
print("a" .. 1 .. 2, 1 .. "", 10 .. 20)
print("abc" < "abd", "Z" < "a", "" < "a", "abc" == "ab" .. "c")
local lines = {}
for i = 1, 3 do lines[i] = string.rep("*", i) end
print(table.concat(lines, "\n"))
print(#"", #"hello\0world")
