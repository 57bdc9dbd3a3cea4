-- bit32 on small unsigned values.
print(bit32.band(12, 10), bit32.bor(12, 10), bit32.bxor(12, 10))
print(bit32.lshift(3, 4), bit32.rshift(256, 4), bit32.btest(4, 5), bit32.btest(4, 3))
print(bit32.extract(255, 4, 4), bit32.replace(0, 5, 8, 4))
