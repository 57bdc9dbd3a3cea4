-- Integer arithmetic in range: + - * / % ^, precedence, comparisons, unary minus, halves.
print(1 + 2 * 3, (1 + 2) * 3, 2 ^ 3 ^ 2 == 512, -2 ^ 2)
print(17 % 5, 20 / 4, 7 / 2, 1 / 4, 3 / 8)
print(100 - 250, -(-5), 10 * -3)
print(5 > 3, 5 >= 5, 3 ~= 3, -1 < 0)
local s = 0
for i = 1, 100 do s = s + i end
print(s)
local p = 1
for i = 1, 10 do p = p * 2 end
print(p, p / 1024, 1000 % 7)
print(tostring(12) .. "", tonumber("42") + 1, tonumber("0x1F"), tonumber("abc"))
print(math == nil or true, 30000 + 2767)
