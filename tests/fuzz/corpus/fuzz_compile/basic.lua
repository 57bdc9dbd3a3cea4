local a = 1 + 2
x = a * 3
print(x)
for i=1,10 do x += i end
if (a) b=1
c=2
