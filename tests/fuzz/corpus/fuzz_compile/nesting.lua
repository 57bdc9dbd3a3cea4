x = (((((((((((1)))))))))))
local a,b,c = f()
return a, b, c
