-- Patterns: find, match with captures, gmatch, gsub with strings, tables and functions.
-- budget: native callbacks (script code called from a native function cannot be stopped by the budget)
local buf = {}
local function w(...) for i = 1, select("#", ...) do buf[#buf + 1] = tostring((select(i, ...))) end end
local function flush() print(table.concat(buf)) buf = {} end
print(string.find("hello world", "wor"), string.find("hello", "l+"), string.find("a.b", ".", 1, true))
print(string.match("key = value", "(%w+)%s*=%s*(%w+)"))
print(string.match("2024-05-06", "(%d+)-(%d+)-(%d+)"))
print(string.match("  trim  ", "^%s*(.-)%s*$") .. "|")
local words = {}
for w in string.gmatch("the quick brown fox", "%a+") do words[#words + 1] = w end
print(#words, words[4])
for k, v in string.gmatch("a=1, b=2", "(%w+)=(%w+)") do w(k, v, ";") end
flush()
print(string.gsub("hello world", "o", "0"))
print(string.gsub("hello", "", "-"))
print(string.gsub("abc", "%w", "%0%0"))
print(string.gsub("$name is $age", "%$(%w+)", {name = "Ann", age = "7"}))
print(string.gsub("1 2 3", "%d", function(d) return d + 1 end))
print(string.find("[x]", "[", 1, true), string.match("f(a(b)c)", "%b()"))
print(string.match("THE (quick) fox", "%f[%a]%a+"), string.gsub("hello world", "l", "L", 2))
