if (a) b=1 else b=2
while (i<5) i+=1
if (x) if (y) z()
? "hello", 1
?
x = ?"hi"
if x != y do print(1) end
