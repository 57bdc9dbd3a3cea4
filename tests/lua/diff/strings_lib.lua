-- String library: sub, upper, lower, rep, reverse, byte, char, len, format with %s and %q.
local s = "Hello, World"
print(string.sub(s, 1, 5), string.sub(s, -5), string.sub(s, 8, -2), string.sub(s, 20))
print(string.upper(s), string.lower(s), string.len(s))
print(string.rep("ab", 3), string.rep("x", 0), string.rep("ab", 3, ","))
print(string.reverse("abc"), string.byte("A"), string.byte("abc", 2, 3))
print(string.char(72, 105, 33))
print(string.format("%s and %s", "this", "that"))
print(string.format("[%5s][%-5s]", "ab", "cd"))
print(string.format("%q", 'he said "hi"\n'))
print(string.format("%%"))
